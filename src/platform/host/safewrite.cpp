#include "platform/host/safewrite.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace host {
namespace {

// After the rename the folder entry must reach the disk too, or a power cut
// could bring back the old name; a failure here is not worth failing the
// save for (the content itself is already synced).
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool writeFileWhole(const QString &path, const QByteArray &bytes, QString *error,
                    const std::function<void()> &beforeCommit, const std::function<bool()> &stillCurrent)
{
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    QSaveFile out(path);
    const auto fail = [&](const QString &why) {
        *error = why;
        out.cancelWriting();
        return false;
    };
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    // QSaveFile::commit() does not report a failed flush of its last
    // buffered bytes, nor a failed sync: both are checked here first.
    if (out.write(bytes) != bytes.size() || !out.flush())
        return fail(out.errorString());
    if (::fsync(out.handle()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (beforeCommit)
        beforeCommit();
    if (stillCurrent && !stillCurrent())
        return fail(QString::fromLatin1(kChangedMeanwhile));
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    syncFolder(folder);
    return true;
}

} // namespace host
