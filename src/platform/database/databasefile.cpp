/*
 * Wraps POSIX and QFile calls so that each failed step ends in a DatabaseError. Copying builds on
 * the other steps: clear the temporary name, write the data there, flush it, then rename it over
 * the target and flush the folder. No state is kept between calls.
 */
#include "platform/database/databasefile.h"

#include "platform/errors.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dbaccess::files {

namespace {

[[noreturn]] void fail(const QString &what, int error)
{
    throw platform::DatabaseError(platform::DatabaseError::Kind::Other,
                                  what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
}

// Serves files and folders alike, as the caller's flags decide what may be opened; a read-only
// descriptor is enough for fsync.
void syncPath(const QString &path, int flags)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("Cannot open %1").arg(path), errno);
    const int rc = ::fsync(fd);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        fail(QStringLiteral("Cannot flush %1").arg(path), error);
}

} // namespace

bool exists(const QString &path)
{
    return QFileInfo(path).isFile();
}

void syncFile(const QString &path)
{
    syncPath(path, O_RDONLY);
}

// If the folder flush fails, this throws with the new file already under the target name.
void replaceFile(const QString &source, const QString &target)
{
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
        fail(QStringLiteral("Cannot rename %1 to %2").arg(source, target), errno);
    // The new name lasts only once the folder itself is on the disk.
    syncPath(QFileInfo(target).absolutePath(), O_RDONLY | O_DIRECTORY);
}

void copyFile(const QString &file, const QString &copy)
{
    const QString part = copy + QStringLiteral(".part");
    // Clears what an interrupted copy may have left under this name.
    removeFile(part);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw platform::DatabaseError(platform::DatabaseError::Kind::Other,
                                      QStringLiteral("Cannot read %1: %2").arg(file, in.errorString()));
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw platform::DatabaseError(platform::DatabaseError::Kind::Other,
                                      QStringLiteral("Cannot write %1: %2").arg(part, out.errorString()));
    // Bounds memory use: a file of 2.5 MiB goes through in blocks of 1, 1 and 0.5 MiB.
    constexpr qint64 Chunk = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray block = in.read(Chunk);
        if (block.isEmpty() && in.error() != QFileDevice::NoError)
            break;
        if (out.write(block) != block.size())
            break;
    }
    // QFile buffers writes, so a full disk may show only at this flush.
    const bool ok = in.error() == QFileDevice::NoError && out.error() == QFileDevice::NoError && out.flush();
    // Read before close, which can reset the error text.
    const QString why = in.error() != QFileDevice::NoError ? in.errorString() : out.errorString();
    out.close();
    if (!ok) {
        QFile::remove(part);
        throw platform::DatabaseError(platform::DatabaseError::Kind::Other,
                                      QStringLiteral("Cannot copy %1 to %2: %3").arg(file, copy, why));
    }
    try {
        // Contents go to disk before the rename; otherwise a crash could leave the final name on
        // incomplete data.
        syncFile(part);
        replaceFile(part, copy);
    } catch (const platform::DatabaseError &) {
        QFile::remove(part);
        throw;
    }
}

void removeFile(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        fail(QStringLiteral("Cannot delete %1").arg(path), errno);
}

} // namespace dbaccess::files
