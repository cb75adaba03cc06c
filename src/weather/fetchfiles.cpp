/*
 * Decides where a download may be written, and reads, replaces and deletes whole files.
 * ConfinedOutputFile only inspects the disk and hands back a path or throws HttpError. The other
 * three check no location, so a name from settings has to pass through it first; their own
 * failures are thrown as PathFileAccess.
 */
#include "weather/fetchfiles.h"

#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "platform/errors.h"
#include "weather/httpfetch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// The added slash keeps a sibling such as Data2 from passing as Data.
bool inside(const QString &path, const QString &root)
{
    return path.startsWith(root + u'/');
}

// The folder with its links followed, when it exists; else as given.
QString resolvedFolder(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? folder : canonical;
}

} // namespace

QString ConfinedOutputFile(PluginContext &ctx, const QString &file)
{
    if (!ctx.hs)
        throw VbError(VbError::ObjectNotSet);
    const QString app = QDir::cleanPath(QDir(ctx.hs->GetAppPath()).absolutePath());
    const QString roots[] = {app + QStringLiteral("/Data"), app + QStringLiteral("/HTML/Images/Weather")};
    const QString path = QDir::cleanPath(QDir(app).absoluteFilePath(file));
    const QFileInfo info(path);
    if (!file.trimmed().isEmpty() && !info.isDir() && !info.isSymLink()) {
        const QString folder = resolvedFolder(info.absolutePath());
        for (const QString &root : roots) {
            // The path as spelled must lie under a root, and its folder must still do so once
            // links are followed. A file directly in a root has that root as its folder, hence the
            // equality.
            if (inside(path, root) && (folder == resolvedFolder(root) || inside(folder, resolvedFolder(root))))
                return path;
        }
    }
    throw platform::HttpError(QStringLiteral("Output file outside the data folders: ") + file);
}

QString ReadWholeText(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw VbError(VbError::PathFileAccess, path + QStringLiteral(": ") + in.errorString());
    return WebText(in.readAll());
}

void WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile out(path);
    // The tests stop at the first failure, so commit, which puts the new file in place of the old,
    // follows only a full write.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw VbError(VbError::PathFileAccess, path + QStringLiteral(": ") + out.errorString());
}

void DeleteIfPresent(const QString &path)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw VbError(VbError::PathFileAccess, path);
}
