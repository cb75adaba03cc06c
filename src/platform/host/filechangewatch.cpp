#include "platform/host/filechangewatch.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>

namespace host {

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
    // Tried again at later accesses while the folder is missing.
    m_folderWatched = m_watcher->addPath(m_folder);
    return m_folderWatched;
}

void FileChangeWatch::fileNoticed(const QString &path)
{
    m_settled.remove(path);
    m_noticed.insert(path);
    // The watch ends with the file it was on (removed, or replaced by a
    // rename); a file now at the path is a new one to watch.
    if (!m_watcher->files().contains(path) && QFileInfo::exists(path))
        m_watcher->addPath(path);
}

void FileChangeWatch::unsettleAll()
{
    m_settled.clear();
    m_listingSettled = false;
    // The folder itself removed or renamed: its watch went with it, and
    // is made again at the next access.
    if (!m_watcher->directories().contains(m_folder))
        m_folderWatched = false;
}

bool FileChangeWatch::mayHaveChanged(const QString &path)
{
    return !watching() || !m_settled.contains(path);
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
}

bool FileChangeWatch::listingMayHaveChanged()
{
    return !watching() || !m_listingSettled;
}

void FileChangeWatch::lookingAtListing()
{
    if (watching())
        m_listingSettled = true;
}

} // namespace host
