#include "platform/host/safewrite.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// A new file beside path holding bytes, synced to disk, with path's
// permissions when it exists (a file kept owner-only stays so).
bool writeBeside(const QString &path, const QByteArray &bytes, QString *temp, QString *error)
{
    const QFileInfo info(path);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString name = QStringLiteral("%1/.%2.%3")
                                 .arg(info.absolutePath(), info.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const QByteArray file = QFile::encodeName(name);
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            *error = errnoText(errno);
            return false;
        }
        int failed = 0;
        struct stat target;
        if (::stat(QFile::encodeName(path).constData(), &target) == 0)
            ::fchmod(fd, target.st_mode & 07777);
        for (qsizetype done = 0; done < bytes.size() && failed == 0;) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno != EINTR)
                failed = errno;
            done += n > 0 ? n : 0;
        }
        if (failed == 0 && ::fsync(fd) != 0)
            failed = errno;
        if (::close(fd) != 0 && failed == 0)
            failed = errno;
        if (failed != 0) {
            ::unlink(file.constData());
            *error = errnoText(failed);
            return false;
        }
        *temp = name;
        return true;
    }
    *error = QStringLiteral("no free name for a temporary file beside ") + path;
    return false;
}

bool cannotSwapHere(int code)
{
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
}

} // namespace

bool readFileWhole(const QString &path, QByteArray *bytes, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    *bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        *error = f.errorString();
        return false;
    }
    return true;
}

bool writeFileWhole(const QString &path, const QByteArray &bytes, QString *error,
                    const std::function<void()> &beforeCommit)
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
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    syncFolder(folder);
    return true;
}

// Each round writes the content beside the file and swaps the two. What
// comes out is what the content was made for: done. Else someone's edit
// landed since (before this swap, or on what the last swap put in place):
// the merge makes the content anew on top of it, and the next round swaps
// that in, expecting to take out what this one put in.
bool replaceFileSwapping(const QString &path, const QByteArray &bytes, const DiskFile &basedOn, QString *error,
                         const std::function<void()> &beforeCommit, const MergeWrite &merge, const FileReader &reader)
{
    const FileReader read = reader ? reader : FileReader(readFileWhole);
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    const QByteArray target = QFile::encodeName(path);
    DiskFile expected = basedOn;
    QByteArray content = bytes;
    bool oursInPlace = false; // a swap put this write's content in place
    const auto placeWithoutSwap = [&](const QByteArray &temp) {
        if (::rename(temp.constData(), target.constData()) != 0) {
            *error = errnoText(errno);
            return false;
        }
        syncFolder(folder);
        return true;
    };
    for (int round = 1;; ++round) {
        QString temp;
        if (!writeBeside(path, content, &temp, error))
            return false;
        const QByteArray tempName = QFile::encodeName(temp);
        const auto dropTemp = qScopeGuard([&] { ::unlink(tempName.constData()); });
        if (beforeCommit)
            beforeCommit();
        // Every round met an edit: the last merge goes in place without a
        // look, so the loop ends (an edit landing in this instant is the
        // one thing lost).
        if (round > kSwapRounds)
            return placeWithoutSwap(tempName);
        // A look just before the swap: an edit made since the last one is
        // put on top of now, with nothing replaced yet.
        DiskFile now;
        now.exists = QFileInfo::exists(path);
        if (now.exists && !read(path, &now.bytes, error))
            return false;
        if (now != expected) {
            const QByteArray onto = content;
            content = merge(now, expected, oursInPlace ? &onto : nullptr);
            expected = now;
            continue;
        }
        DiskFile found;
        if (::renameat2(AT_FDCWD, tempName.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
            found.exists = true;
            if (!read(temp, &found.bytes, error)) {
                // What was replaced cannot be read: it goes back, unwritten over.
                ::renameat2(AT_FDCWD, tempName.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE);
                return false;
            }
        } else if (errno == ENOENT) {
            // No file to swap with: ours goes in only where none came meanwhile.
            if (::renameat2(AT_FDCWD, tempName.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
                if (errno == EEXIST)
                    continue;
                if (!cannotSwapHere(errno)) {
                    *error = errnoText(errno);
                    return false;
                }
                return placeWithoutSwap(tempName);
            }
        } else if (cannotSwapHere(errno)) {
            // This file system cannot swap: the look above was the last.
            return placeWithoutSwap(tempName);
        } else {
            *error = errnoText(errno);
            return false;
        }
        if (found == expected) {
            syncFolder(folder);
            return true;
        }
        // An edit landed between the look and the swap: it is in the file
        // the swap took out, and this write's content is in place.
        const QByteArray onto = content;
        content = merge(found, expected, &onto);
        expected = DiskFile{true, onto};
        oursInPlace = true;
    }
}

} // namespace host
