/*
 * Turns a request path into a readable file below the HTML folder, plus its content type. The path
 * is walked one part at a time: each part is expanded into its possible spellings, and the first
 * that names an entry in the folder reached so far extends the path. Only then are links resolved
 * and the result checked against the root. Nothing is cached, so each call sees the disk as it is.
 */
#include "platform/host/staticfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <array>

namespace host {
namespace {

struct TypeRow
{
    const char *extension;
    const char *type;
};

// Extensions must be in lower case, since the lookup lowers only the file's suffix.
constexpr std::array<TypeRow, 20> kTypes{{
    {"gif", "image/gif"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"htm", "text/html; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"txt", "text/plain; charset=utf-8"},
    {"csv", "text/csv; charset=utf-8"},
    {"xml", "application/xml"},
    {"pdf", "application/pdf"},
    {"wav", "audio/wav"},
    {"mp3", "audio/mpeg"},
    {"woff2", "font/woff2"},
}};

// Decoding stops once nothing changes; a few rounds cover any double or
// triple encoding a client may try.
constexpr int kDecodeRounds = 4;

bool unsafePart(const QString &part)
{
    return part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QLatin1Char('/'))
           || part.contains(QLatin1Char('\\')) || part.contains(QChar(0));
}

// The spellings a path part may stand for: as given, then each decoding
// that differs. Empty when any of them could step outside its folder.
QStringList partSpellings(const QString &part)
{
    QStringList spellings{part};
    QString current = part;
    for (int i = 0; i < kDecodeRounds; ++i) {
        // Checked before each decoding, so nested encodings are caught: "%252e%252e" becomes
        // "%2e%2e", then "..", and the third round refuses it.
        if (unsafePart(current))
            return {};
        const QString next = QUrl::fromPercentEncoding(current.toUtf8());
        if (next == current)
            return spellings;
        spellings << next;
        current = next;
    }
    // The last spelling added has not been through unsafePart, so the list cannot be returned
    // here.
    return {}; // still decoding after several rounds: refused
}

QString canonicalFolder(const QString &path)
{
    const QFileInfo info(path);
    // Links are resolved here too, so that the root and the file found compare as like with like.
    return info.isDir() ? info.canonicalFilePath() : QString();
}

} // namespace

QByteArray staticContentType(const QString &fileName)
{
    const QString extension = QFileInfo(fileName).suffix().toLower();
    for (const TypeRow &row : kTypes)
        if (extension == QLatin1String(row.extension))
            return QByteArray(row.type);
    return QByteArrayLiteral("application/octet-stream");
}

QString findEntryIgnoringCase(const QString &dir, const QString &name)
{
    if (name.isEmpty())
        return QString();
    if (QFileInfo::exists(dir + QLatin1Char('/') + name))
        return name;
    // Sorting by name keeps the choice stable when entries differ only in case.
    const QStringList entries =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    return QString();
}

std::optional<StaticFile> resolveStaticFile(const QString &htmlRoot, const QString &requestPath)
{
    const QString root = canonicalFolder(htmlRoot);
    if (root.isEmpty())
        return std::nullopt;
    QString path = root;
    bool any = false;
    for (const QString &part : requestPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QStringList spellings = partSpellings(part);
        if (spellings.isEmpty())
            return std::nullopt;
        QString found;
        // The spelling as given comes first, so a file really named "a%20b.gif" wins over "a
        // b.gif".
        for (const QString &spelling : spellings) {
            found = findEntryIgnoringCase(path, spelling);
            if (!found.isEmpty())
                break;
        }
        if (found.isEmpty())
            return std::nullopt;
        path += QLatin1Char('/') + found;
        any = true;
    }
    if (!any)
        return std::nullopt;
    // Links are followed only to decide; the file must still lie below root.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // The added slash keeps a sibling out: with root "/srv/HTML", "/srv/HTML2/a.gif" does not
    // match.
    if (canonical.isEmpty() || !canonical.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    const QFileInfo target(canonical);
    if (!target.isFile() || !target.isReadable())
        return std::nullopt;
    // For a link, the type follows the target's extension, not the requested name's.
    return StaticFile{canonical, staticContentType(canonical)};
}

} // namespace host
