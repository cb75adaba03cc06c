#include "platform/host/filechangewatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>
#include <cerrno>
#include <sys/stat.h>

namespace host {

FileIdentity fileIdentityOf(const QString &path)
{
    struct stat st{};
    FileIdentity id;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        id.error = errno;
        return id;
    }
    id.folder = S_ISDIR(st.st_mode);
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

FileChangeWatch::FileChangeWatch(QString folder) : m_folder(std::move(folder)) {}

FileChangeWatch::~FileChangeWatch() = default;

bool FileChangeWatch::watching()
{
    if (m_folderWatched)
        return true;
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread())
        return false;
    if (!m_watcher) {
        m_watcher = std::make_unique<QFileSystemWatcher>();
        QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, m_watcher.get(),
                         [this](const QString &) { unsettleAll(); });
        QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, m_watcher.get(),
                         [this](const QString &path) { fileNoticed(path); });
    }
    // Tried again at later accesses while the folder is missing (or is
    // no folder: a file, a symlink loop, which the watcher would refuse
    // with a warning at every try).
    m_folderIdentity = fileIdentityOf(m_folder);
    m_folderWatched = m_folderIdentity.folder && m_watcher->addPath(m_folder);
    m_lastRecheck.start();
    return m_folderWatched;
}

void FileChangeWatch::recheckIfDue()
{
    if (!m_folderWatched || !m_lastRecheck.isValid() || m_lastRecheck.elapsed() < kRecheckMs)
        return;
    m_lastRecheck.start();
    const FileIdentity folder = fileIdentityOf(m_folder);
    // The folder's own times and size change with every file written in
    // it: only another folder at the path counts.
    if (folder.exists() != m_folderIdentity.exists() || folder.device != m_folderIdentity.device
        || folder.inode != m_folderIdentity.inode) {
        // Another folder at the path: the watches are on the old one.
        const QStringList watched = m_watcher->directories() + m_watcher->files();
        if (!watched.isEmpty())
            m_watcher->removePaths(watched);
        m_folderWatched = false;
        unsettleAll();
        for (auto it = m_looked.cbegin(); it != m_looked.cend(); ++it)
            m_noticed.insert(it.key());
        m_looked.clear();
        watching();
        return;
    }
    for (auto it = m_looked.begin(); it != m_looked.end();) {
        if (fileIdentityOf(it.key()) == it.value()) {
            ++it;
            continue;
        }
        m_settled.remove(it.key());
        m_noticed.insert(it.key());
        it = m_looked.erase(it);
    }
}

void FileChangeWatch::fileNoticed(const QString &path)
{
    m_settled.remove(path);
    m_looked.remove(path);
    m_noticed.insert(path);
    // The watch ends with the file it was on (removed, or replaced by a
    // rename); a file now at the path is a new one to watch.
    if (!m_watcher->files().contains(path) && QFileInfo::exists(path))
        m_watcher->addPath(path);
}

void FileChangeWatch::unsettleAll()
{
    m_settled.clear();
    m_looked.clear();
    m_listingSettled = false;
    // The folder itself removed or renamed: its watch went with it, and
    // is made again at the next access.
    if (!m_watcher->directories().contains(m_folder))
        m_folderWatched = false;
}

bool FileChangeWatch::mayHaveChanged(const QString &path)
{
    if (!watching())
        return true;
    recheckIfDue();
    return !m_settled.contains(path);
}

void FileChangeWatch::lookingAt(const QString &path)
{
    if (!watching())
        return;
    // A file replaced by a rename is a new file to the kernel: its watch
    // went with the old one.
    if (!m_watcher->files().contains(path) && QFileInfo::exists(path))
        m_watcher->addPath(path);
    m_settled.insert(path);
    m_noticed.remove(path);
    m_looked.insert(path, fileIdentityOf(path));
}

bool FileChangeWatch::listingMayHaveChanged()
{
    if (!watching())
        return true;
    recheckIfDue();
    return !m_listingSettled;
}

void FileChangeWatch::lookingAtListing()
{
    if (watching())
        m_listingSettled = true;
}

} // namespace host
