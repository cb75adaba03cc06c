#pragma once
// The host's INI files under Config/, with the semantics the plug-in's
// settings code relies on:
// - section and key names match regardless of letter case and of blanks
//   around them; the first section and the first key of a name win;
// - values come back as written, quotes and commas included (only the
//   blanks around them are dropped, as the classic INI reader does);
// - a section is returned as its "key=value" entries joined by the
//   character of code 0, in file order;
// - a write changes only the line it concerns, keeps the file's line ends
//   (CRLF or LF) and encoding (UTF-8 or Latin-1), and lands atomically
//   through a temporary file swapped with the old one (replaceFileSwapping);
// - a deferred write (setValueLater: settings the plug-in rewrites as it
//   runs) is read back at once and reaches the disk with the next write of
//   its file, once the oldest deferred change of the file is a minute old
//   (at the next access or flushDue()), or at flush(); whenever the file
//   is written (due or not, at shutdown too) an edit of it on disk
//   meanwhile is read first and only our changes are applied on top;
// - a write reads the file whole and compares its bytes with what it last
//   read or wrote (size and time do not tell: an edit within a coarse
//   clock's tick keeps both); the new file and the old one are swapped in
//   one step, and when the file swapped out is not the one the write read
//   (an edit landed meanwhile, at whatever moment), our changes go on top
//   of it and the files are swapped again, so an edit saved by rename is
//   never undone. An editor that writes into the file in place and is
//   still writing when the swap comes writes on into the file swapped
//   out: what it writes after the swap's read of it is lost;
// - while writes are held (holdWrites, for a change of many steps such as
//   a registration pass or the setup window's Update) every change is read
//   back at once and the files reach the disk with one replace each when
//   the last hold ends (flush() still writes at once);
// - a write that fails (a full disk) keeps the previous file; the change is
//   kept here, read back by later calls, logged once and written with the
//   next access of the file, the next flush() or the host's retry;
// - a file that exists but cannot be read (no permission, no file handle
//   left) is never taken as empty: reading it throws HostError, and nothing
//   is written to it until a read has succeeded;
// - lines that cannot be read (neither section header, entry nor comment,
//   or an entry before the first header) and sections that appear a second
//   time are logged at load with the file and line; they are read as the
//   classic INI reader reads them (the first section of a name wins);
// - a key or value holding CR or LF, a key that would read back as a section
//   header, comment or split entry, and a file name that leaves Config/ are
//   refused with a log line and a HostError.
// - an edit of a file by someone else is seen at the first access after
//   the kernel's notice of it reached the event loop (FileChangeWatch): a
//   read looks at the disk only then, a write always;
// Keys such as "\[12" are plain keys: only a line starting with "[" opens a
// section.

#include "platform/host/api/hostapi.h"
#include "platform/host/filechangewatch.h"
#include "platform/host/hosttext.h"
#include "platform/host/safewrite.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

namespace host {

class IniStore
{
public:
    using Logger = std::function<void(const QString &text)>;

    IniStore(const QString &configDir, Logger log);

    // The file name "" means the host's own "settings.ini".
    QString value(const QString &section, const QString &key, const QString &def, const QString &file);
    QString section(const QString &section, const QString &file);
    // The section with a look at the disk first, also before the notice
    // of an edit has come (a write of fields into entries reads this).
    QString sectionNow(const QString &section, const QString &file);
    void setValue(const QString &section, const QString &key, const QString &value, const QString &file);
    void setValueLater(const QString &section, const QString &key, const QString &value, const QString &file);
    // A value made from the entry's stored text (HsApplication::SaveIniDerived):
    // made again from the disk's text whenever a write finds the file edited
    // since it was read, up to the moment before its rename.
    void setValueDerived(const QString &section, const QString &key, const HsApplication::IniDerive &make,
                         const QString &file);
    void clearSection(const QString &section, const QString &file);
    // Clears, saves and removals of keys of one file, in order, written
    // with one replace of the file: a failure leaves the file as it was. A
    // removal is put on top of the disk's text whenever the write looks at
    // it, as a save is, so an entry edited by hand meanwhile is kept. Every edit is checked
    // first; one refused edit refuses the batch.
    void applyBatch(const QString &file, const QList<IniEdit> &edits);

    // Files that hold secrets: written owner-only (0600), and made so now
    // when they exist. Names are plain file names, any letter case.
    void setOwnerOnly(const QString &file);

    // Writes every pending change (deferred ones and those an earlier
    // failure left); false when one still cannot be written.
    bool flush();
    // Writes what an earlier failure left pending and the deferred changes
    // whose time has come.
    bool flushDue();
    bool hasPendingWrites() const;
    // Holds every write until the matching releaseWrites (holds nest); the
    // last release writes each file changed meanwhile, once. False when one
    // could not be written (kept pending, as any failed write).
    void holdWrites();
    bool releaseWrites();
    // Why the file's last write failed while its changes still wait; ""
    // when they are on disk (or only deferred ones wait).
    QString writeFailure(const QString &file);
    // Why some file's changes still wait (its write failed, or it cannot be
    // read); "" when none waits but deferred ones.
    QString pendingFailure() const;

    using Clock = std::function<QDateTime()>;
    void setClock(Clock now) { m_now = std::move(now); }
    void setDeferDelay(int seconds) { m_deferDelay = seconds; }

    // Runs before any file is written (the host saves its devices then, so
    // a settings entry never names a device that is not on disk).
    void setBeforeWrite(std::function<void()> hook) { m_beforeWrite = std::move(hook); }

    // Test seams: runs after the new content is written to the temporary
    // file and before it replaces the old one; how files are read and
    // written (a read returns false with the error text).
    using FileReader = host::FileReader;
    void setBeforeCommit(std::function<void()> hook) { m_beforeCommit = std::move(hook); }
    void setReader(FileReader reader) { m_reader = std::move(reader); }
    void setWriter(FileWriter writer) { m_writer = std::move(writer); }

private:
    struct IniFile
    {
        QStringList lines;      // without line ends
        QString eol = QStringLiteral("\n"); // as the file has them: LF, CRLF or CR
        bool bom = false;
        TextEncoding encoding = TextEncoding::Utf8;
        bool exists = false;
        QDateTime modified;
        qint64 size = -1;
        QByteArray diskBytes;   // the file as last read or written here
        bool pending = false;   // changed here, not yet on disk
        bool held = false;      // written at once but for a hold
        QList<IniEdit> deferred; // our changes the disk lacks (setValueLater, a failed write), in order
        QDateTime deferredSince; // by the clock: the oldest of them
        QString writeFailure;   // why the last write failed
        QElapsedTimer lastTry;  // of the last failed write
    };
    struct Range
    {
        int header = -1; // line of "[name]", -1 when the section is missing
        int end = 0;     // one past its last line
    };

    QString resolve(const QString &file);
    void log(const QString &text);
    IniFile &load(const QString &path);
    static void keepOurChanges(IniFile &fresh, const IniFile &ini);
    // The file with a look at the disk first, for a write.
    IniFile &current(const QString &path);
    // Reads the disk's file into ini; false, with nothing parsed, when its
    // bytes are `known` (the file as we last read or wrote it).
    bool readInto(const QString &path, IniFile &ini, const QByteArray *known = nullptr);
    static bool changedOnDisk(const QString &path, const IniFile &ini);
    bool diskChanged(const QString &path, const IniFile &ini, bool always);
    void refresh(const QString &path, IniFile &ini, bool always);
    static void keepOurs(IniFile &ini, const IniEdit &edit);
    bool deferralDue(const IniFile &ini) const;
    void parse(const QString &path, IniFile &ini, const QByteArray &raw, bool report = true);
    void reportOddLines(const QString &path, const IniFile &ini);
    void store(const QString &path, IniFile &ini);
    bool writeOut(const QString &path, IniFile &ini);
    QByteArray encode(const QString &path, IniFile &ini);
    QList<IniEdit> entriesOf(const QString &path, const DiskFile &file);
    QList<IniEdit> entryChanges(const QString &path, const DiskFile &before, const DiskFile &after);
    QByteArray mergeWrite(const QString &path, IniFile &ini, const DiskFile &found, const DiskFile &basedOn,
                          const QByteArray *onto, const QByteArray &firstContent);
    [[noreturn]] void refuse(const QString &what);
    void checkWrite(const QString &section, const QString &key, const QString &value);
    void storeEdited(const QString &path, const IniFile &edited, const QList<IniEdit> &edits);
    static Range findSection(const IniFile &ini, const QString &section);
    static QString sectionOf(const IniFile &ini, const QString &section);
    // Edits of the in-memory file; false when nothing changed.
    static bool setIn(IniFile &ini, const QString &section, const QString &key, const QString &value);
    static bool clearIn(IniFile &ini, const QString &section);
    static bool removeIn(IniFile &ini, const QString &section, const QString &key);
    // One edit of a batch or of the changes put on top of the disk's text;
    // a derived value is made from the entry as `ini` holds it.
    bool putIn(IniFile &ini, const IniEdit &edit);
    static std::optional<QString> entryIn(const IniFile &ini, const QString &section, const QString &key);

    QString m_dir;
    Logger m_log;
    FileChangeWatch m_watch;
    QHash<QString, QString> m_resolved; // file name as asked -> path, while the folder's listing holds
    QHash<QString, IniFile> m_cache;
    QHash<QString, QString> m_readFailures; // path -> why, while it cannot be read
    std::function<void()> m_beforeCommit;
    std::function<void()> m_beforeWrite;
    // Of the write under way: the file it was made for, and how it makes its
    // content anew on an edit a swap took out.
    DiskFile m_basedOn;
    MergeWrite m_merge;
    int m_holds = 0;
    FileReader m_reader;
    FileWriter m_writer;
    QStringList m_ownerOnly; // lower case
    Clock m_now = [] { return QDateTime::currentDateTime(); };
    int m_deferDelay = 60;
};

// The index-th field of text (counting from 1) split at separator; empty
// when there is no such field or the separator is empty and index > 1.
QString StringItem(const QString &text, int index, const QString &separator);

} // namespace host
