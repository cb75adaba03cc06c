#pragma once
// The host's devices: records by reference, by 1-based position (older
// calls) and by code (house code character followed by the unit), kept in
// Config/devices.json.
//
// - Codes match regardless of letter case; the first device of a code wins.
// - Calls by code on a code no device has answer "", 0, false or an invalid
//   time, and writes to such a code are ignored, as the host always did.
//   Calls by reference or position that name no device throw HostError.
// - A status change (setStatus) or string change (setString) is reported
//   through the event poster; other changes are not events.
// - Definitions (a device added or deleted, any member of its record: name,
//   code, type ...) are saved atomically about a second after the change.
//   Values (string, value, status, last change) are saved with the next
//   definition save, else at most every five minutes, and by save() at
//   shutdown: a poll that only changes values does not write the file, and
//   after a crash a restart shows the values of the last save until the
//   next poll. A save that fails (a full disk) keeps the previous file,
//   is logged once with its reason and is tried again every few seconds
//   until it succeeds. While saves are held (holdSaves: a registration pass,
//   the setup window's Update) nothing is saved but by save(); the release
//   saves the definitions changed meanwhile, once. A file that cannot be read whole is moved aside under
//   a new name and logged; what was sound in it is loaded. A file that
//   exists but cannot be opened fails the load (HostError) and is never
//   written over.

#include "platform/host/api/hostapi.h"
#include "platform/host/devicerecord.h"
#include "platform/host/safewrite.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>
#include <vector>

namespace host {

class DeviceStore : public QObject
{
    Q_OBJECT
public:
    using Logger = std::function<void(const QString &text)>;
    using EventPoster = std::function<void(const QVariantList &parms)>;
    using Clock = std::function<QDateTime()>;

    DeviceStore(const QString &filePath, Logger log, QObject *parent = nullptr);
    ~DeviceStore() override;

    void setEventPoster(EventPoster post) { m_post = std::move(post); }
    void setClock(Clock now) { m_now = std::move(now); }
    void setSaveDelay(int ms) { m_saveDelay = ms; }
    // Least time between two saves that only values asked for.
    void setValueSaveInterval(int seconds) { m_valueSaveInterval = seconds; }
    void setRetryDelay(int ms) { m_retryDelay = ms; }
    // Test seam: how the file is written (default writeFileWhole).
    void setWriter(FileWriter writer) { m_writer = std::move(writer); }

    void load();
    bool save(); // writes now when there are unsaved changes; false on failure
    // Holds the timed saves until releaseSaves, which saves the definitions
    // changed meanwhile (false when that save failed).
    void holdSaves() { m_held = true; }
    bool releaseSaves();
    bool hasUnsavedChanges() const { return m_dirty || m_valuesDirty; }
    bool hasUnsavedDefinitions() const { return m_dirty; }
    // Why the last save failed while changes still wait; "" otherwise.
    QString saveFailure() const;
    QString filePath() const { return m_path; }

    // By code.
    QString deviceString(const QString &code) const;
    void setString(const QString &code, const QString &text);
    qint32 deviceValue(const QString &code) const;
    void setValue(const QString &code, qint32 value);
    int status(const QString &code) const;
    void setStatus(const QString &code, int status);
    QDateTime lastChange(const QString &code) const;
    void setLastChange(const QString &code, const QDateTime &when);

    // Records.
    int count() const { return int(m_devices.size()); }
    DevicePtr deviceAt(int position);  // 1-based
    DevicePtr deviceByRef(int ref);
    int newDevice(const QString &name); // returns the reference
    int positionOf(const QString &code) const; // 1-based, -1 when none
    int refOf(const QString &code) const;      // -1 when none
    int positionOfRef(int ref) const;          // 1-based, -1 when none
    void deleteDevice(int ref);
    std::unique_ptr<DeviceEnumerator> enumerator();
    const std::vector<std::shared_ptr<DeviceRecord>> &records() const { return m_devices; }

    // Character code of a house code no device uses and not handed out
    // before in this run; throws HostError when none is left.
    int nextFreeHouseCode();

    // A record's member changed through its device object.
    void recordChanged();

private:
    // By the code's case-folded text; built on the first lookup after a
    // change, since a poll asks by code for every device.
    struct Found
    {
        DeviceRecord *record = nullptr;
        int position = -1; // 1-based
    };
    Found lookUp(const QString &code) const;
    DeviceRecord *find(const QString &code) const { return lookUp(code).record; }
    void forgetIndex() { m_byCode.clear(); m_indexed = false; }

    void valueChanged();
    void saveValuesWhenDue();
    void setAside(const QString &why);

    QString m_path;
    Logger m_log;
    EventPoster m_post;
    Clock m_now = [] { return QDateTime::currentDateTime(); };
    std::vector<std::shared_ptr<DeviceRecord>> m_devices;
    mutable QHash<QString, Found> m_byCode; // the first device of each code
    mutable bool m_indexed = false;
    QSet<int> m_handedOut;
    int m_lastRef = 0;
    QTimer m_saveTimer;
    QTimer m_valueTimer;
    QDateTime m_lastSave; // by m_now: the load or the last successful save
    int m_saveDelay = 1000;
    int m_valueSaveInterval = 300;
    int m_retryDelay = 10000;
    FileWriter m_writer;
    QString m_lastFailure; // empty while saves succeed
    bool m_dirty = false;       // definitions not on disk
    bool m_valuesDirty = false; // values not on disk
    bool m_saveBlocked = false;
    bool m_held = false;
};

} // namespace host
