#include "platform/host/localzone.h"

#include <QFile>
#include <QFileInfo>
#include <ctime>

namespace host {

LocalZone::LocalZone(const QString &zoneFile, QObject *parent) : QObject(parent), m_file(zoneFile)
{
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    m_pinnedAs = ':' + QFile::encodeName(m_file);
    qputenv("TZ", m_pinnedAs);
    tzset();
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { reload(); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { reload(); });
    watch();
}

LocalZone::~LocalZone()
{
    if (pinned() && qgetenv("TZ") == m_pinnedAs) {
        qunsetenv("TZ");
        tzset();
    }
}

// A file replaced by a rename drops out of the watch: it is watched again.
void LocalZone::watch()
{
    const QString folder = QFileInfo(m_file).absolutePath();
    if (!m_watcher.directories().contains(folder))
        m_watcher.addPath(folder);
    if (!m_watcher.files().contains(m_file) && QFileInfo::exists(m_file))
        m_watcher.addPath(m_file);
}

void LocalZone::reload()
{
    if (!pinned() || qgetenv("TZ") != m_pinnedAs)
        return;
    // The C library reads the file again only when TZ names something else
    // first; a zone without a file does.
    qputenv("TZ", "UTC0");
    tzset();
    qputenv("TZ", m_pinnedAs);
    tzset();
    watch();
}

} // namespace host
