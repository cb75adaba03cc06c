#pragma once
// The local time zone, loaded once and reloaded when its file changes.
//
// Every local time conversion (QDateTime::currentDateTime, a local
// QDateTime's arithmetic) asks the C library to set up the zone again. With
// TZ unset it then looks at the zone file's status at each call, several
// times per reading of a poll and per row of a chart. Pinning TZ to the zone
// file (":/etc/localtime") makes it load the file once; a watch on the file
// and its folder (a zone change may replace a link) loads it again when it
// changes, so a new zone is still seen at once.
//
// Only where TZ is unset: a zone the user chose stays as it is. The
// destructor leaves TZ as it found it, unless someone changed it meanwhile.

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

namespace host {

class LocalZone : public QObject
{
    Q_OBJECT
public:
    explicit LocalZone(const QString &zoneFile = QStringLiteral("/etc/localtime"), QObject *parent = nullptr);
    ~LocalZone() override;

    bool pinned() const { return !m_pinnedAs.isEmpty(); }
    // Loads the zone file again (what a change of it triggers).
    void reload();

private:
    void watch();

    QString m_file;
    QByteArray m_pinnedAs; // the TZ value set; empty when TZ was left alone
    QFileSystemWatcher m_watcher;
};

} // namespace host
