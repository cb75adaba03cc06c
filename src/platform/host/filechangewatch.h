#pragma once
// Which files of one folder may have changed on disk since the caller last
// looked at them, told by the kernel's notices (inotify, through
// QFileSystemWatcher) instead of a file status call at every access. The
// notices arrive through the event loop: an edit is seen once the loop has
// run after it. Where no notice can be had (no event loop in this thread,
// a folder that cannot be watched) every file counts as changed, so the
// caller looks at the disk each time as it would without this.
//
// A file counts as changed until the caller says it looks at it now
// (lookingAt, called before the reading, so an edit made while it reads is
// noticed); any notice of the folder (a file added, removed or replaced by a rename,
// as whole-file writes land) unsettles every file of it, a notice of the
// file (written in place) that file.
//
// Some changes bring no notice: the folder itself replaced (renamed away and
// another moved in, as a restore or a deployment does, or a symlink to it
// pointed elsewhere) leaves the watch on the old folder. So at most every
// kRecheckMs an access also compares the identity (through symlinks) of the
// folder (device, inode) and of each file looked at (also size and times)
// with what it was: a folder that is another one is watched anew and
// unsettles everything, a file that is another one or was changed counts as
// noticed.

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <memory>

class QFileSystemWatcher;

namespace host {

// What a status call tells of a path (through symlinks): equal while it is
// the same file, unchanged, or missing for the same reason.
struct FileIdentity
{
    int error = 0; // errno of the status call; 0 where the path is there
    bool folder = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    // The change time cannot be set back: an edit in place whose
    // modification time was restored still shows here.
    qint64 changedNs = 0;
    bool exists() const { return error == 0; }
    bool operator==(const FileIdentity &) const = default;
};
FileIdentity fileIdentityOf(const QString &path);

class FileChangeWatch
{
public:
    static constexpr qint64 kRecheckMs = 1000;

    explicit FileChangeWatch(QString folder);
    ~FileChangeWatch();
    FileChangeWatch(const FileChangeWatch &) = delete;
    FileChangeWatch &operator=(const FileChangeWatch &) = delete;

    // False only while `path` is known to be as it was when last looked at.
    bool mayHaveChanged(const QString &path);
    // A notice of the file itself (written in place, or replaced) came
    // since it was last looked at: it changed, even where its size and
    // time read as before (an edit within the clock's tick).
    bool noticed(const QString &path) const { return m_noticed.contains(path); }
    // The caller is about to look at `path` (read it or find it missing):
    // it counts as unchanged from here until a notice of it arrives.
    void lookingAt(const QString &path);
    // Whether files may have been added, removed or renamed in the folder
    // since the last lookingAtListing().
    bool listingMayHaveChanged();
    void lookingAtListing();

private:
    // Watches the folder once an event loop can deliver notices; false
    // while it cannot.
    bool watching();
    void unsettleAll();
    void fileNoticed(const QString &path);
    // The look at identities, when kRecheckMs have passed since the last.
    void recheckIfDue();

    QString m_folder;
    FileIdentity m_folderIdentity;         // when its watch was made
    QHash<QString, FileIdentity> m_looked; // settled files: as they were when looked at
    QElapsedTimer m_lastRecheck;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    bool m_folderWatched = false;
    QSet<QString> m_settled;
    QSet<QString> m_noticed;
    bool m_listingSettled = false;
};

} // namespace host
