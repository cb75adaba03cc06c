#include "platform/host/shippedimages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

// The resource lives in the host library; naming it keeps its object file in
// every program that installs the images. Outside any namespace, as the
// macro declares the resource's function where it is used.
static void registerImages()
{
    Q_INIT_RESOURCE(vorlanta_images);
}

namespace host {
namespace {

const QString kPrefix = QStringLiteral(":/vorlanta-html/");

// Folder listings read once per install: the set has hundreds of files in
// a few folders, and each is looked up in any letter case.
class Listings
{
public:
    // The entry of dir named name in any case (exact spelling first), or empty.
    QString find(const QString &dir, const QString &name)
    {
        if (QFileInfo::exists(dir + QLatin1Char('/') + name))
            return name;
        auto it = m_entries.find(dir);
        if (it == m_entries.end()) {
            QHash<QString, QString> byLower;
            const QStringList entries = QDir(dir).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
            for (const QString &entry : entries)
                byLower.insert(entry.toLower(), entry); // the first in sorted order wins, as in the look-up
            it = m_entries.insert(dir, byLower);
        }
        return it->value(name.toLower());
    }
    void added(const QString &dir, const QString &name)
    {
        const auto it = m_entries.find(dir);
        if (it != m_entries.end() && !it->contains(name.toLower()))
            it->insert(name.toLower(), name);
    }

private:
    QHash<QString, QHash<QString, QString>> m_entries;
};

// The folder for relative folder path folder below root, reusing existing
// folders in any letter case and creating what is missing. Empty on failure.
QString folderFor(Listings &listings, const QString &root, const QString &folder)
{
    QString path = root;
    for (const QString &part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString existing = listings.find(path, part);
        const QString next = path + QLatin1Char('/') + (existing.isEmpty() ? part : existing);
        if (existing.isEmpty()) {
            if (!QDir().mkdir(next))
                return QString();
            listings.added(path, part);
        }
        path = next;
    }
    return path;
}

} // namespace

QStringList shippedImagePaths()
{
    registerImages();
    QStringList paths;
    QDirIterator it(kPrefix, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next().mid(kPrefix.size());
    paths.sort();
    return paths;
}

ImageInstall installShippedImages(const QString &htmlRoot)
{
    ImageInstall result;
    if (!QDir().mkpath(htmlRoot)) {
        result.failures << htmlRoot + QStringLiteral(": cannot create the folder");
        return result;
    }
    Listings listings;
    for (const QString &relative : shippedImagePaths()) {
        const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
        const QString folder = folderFor(listings, htmlRoot, slash < 0 ? QString() : relative.left(slash));
        if (folder.isEmpty()) {
            result.failures << relative + QStringLiteral(": cannot create its folder");
            continue;
        }
        const QString name = relative.mid(slash + 1);
        if (!listings.find(folder, name).isEmpty() || QFileInfo(folder + QLatin1Char('/') + name).isSymLink())
            continue; // the user's file (or whatever is there) stays
        QFile source(kPrefix + relative);
        QFile target(folder + QLatin1Char('/') + name);
        // NewOnly: never replaces a file that appeared meanwhile.
        if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            result.failures << relative + QStringLiteral(": ") + target.errorString();
            continue;
        }
        const QByteArray bytes = source.readAll();
        if (target.write(bytes) != bytes.size()) {
            result.failures << relative + QStringLiteral(": ") + target.errorString();
            target.remove();
            continue;
        }
        target.close();
        listings.added(folder, name);
        ++result.copied;
    }
    return result;
}

} // namespace host
