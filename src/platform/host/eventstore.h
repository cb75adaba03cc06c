#pragma once
// The host's events, kept in Config/events.json.
//
// An event has a name (unique regardless of letter case), a group, an
// enabled flag, a trigger of a plug-in (the plug-in's name, the title of its
// trigger form and the trigger string the plug-in validated) and actions in
// order (plug-in, form title, action string each).
//
// - Every change is written at once, whole or not at all (a temporary file
//   synced to disk, then renamed); a failed write is logged, the change stays
//   in memory and the next change or save() tries again.
// - A file that is read but damaged is moved aside under a new name and
//   logged; the sound events in it are loaded. One that cannot be read at
//   all (no permission, a folder) makes load() throw platform::HostError:
//   the start stops, as for the other settings files.
// - Only what is in the file is trusted as far as its shape: texts are kept
//   byte for byte, nothing in them is interpreted here.

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

namespace host {

struct EventAction
{
    QString plugin;
    QString form;   // title of the plug-in's action form
    QString action; // the action string handed to the plug-in
    bool operator==(const EventAction &) const = default;
};

struct HostEvent
{
    QString name;
    QString group;
    bool enabled = true;
    QString triggerPlugin;
    QString triggerForm; // title of the plug-in's trigger form
    QString trigger;     // the trigger string
    QList<EventAction> actions;
    bool operator==(const HostEvent &) const = default;
};

// The JSON text of the events, and back; problems name what was skipped.
QByteArray eventsToJson(const QList<HostEvent> &events);
struct EventFileContent
{
    QList<HostEvent> events;
    QStringList problems;
};
EventFileContent eventsFromJson(const QByteArray &json);

class EventStore
{
public:
    using Logger = std::function<void(const QString &text)>;
    using Writer = std::function<bool(const QString &path, const QByteArray &bytes, QString *error)>;
    using Clock = std::function<QDateTime()>;
    static constexpr int kMaxNameLength = 100;

    EventStore(const QString &filePath, Logger log);

    void load(); // throws platform::HostError when the file exists but cannot be read
    // Writes the events when a change is still unsaved; false on failure.
    bool save();
    bool hasUnsavedChanges() const { return m_dirty; }
    QString filePath() const { return m_path; }
    // Test seams: the file writer and the clock of set-aside names.
    void setWriter(Writer w) { m_write = std::move(w); }
    void setClock(Clock c) { m_now = std::move(c); }

    const QList<HostEvent> &events() const { return m_events; }
    // Grows with every change (an enumerator notices changes by it).
    int revision() const { return m_revision; }
    const HostEvent *find(const QString &name) const;

    // Adds the event, or replaces the one named previousName (empty: a new
    // event). Refused with a reason when the name is empty, too long, holds
    // a control character, or belongs to another event. Returns false and
    // sets *error then; a refused change changes nothing.
    bool put(const QString &previousName, const HostEvent &event, QString *error);
    bool remove(const QString &name);
    bool setEnabled(const QString &name, bool enabled);

    // Why a name cannot be used ("" when it can).
    QString nameProblem(const QString &name, const QString &previousName) const;

private:
    int indexOf(const QString &name) const;
    void changed();
    void setAside(const QString &why);

    QString m_path;
    Logger m_log;
    Writer m_write;
    Clock m_now;
    QList<HostEvent> m_events;
    int m_revision = 0;
    bool m_dirty = false;
    bool m_saveBlocked = false;
};

} // namespace host
