#pragma once
// Runs the host's events and hands device commands to the plug-in that owns
// the device.
//
// - A fired trigger (CheckTrigger), TriggerEvent and "run now" only queue
//   the event; it runs from the event loop, after the call that asked for
//   it has returned. So an action that changes a device, and thereby fires
//   another trigger, never re-enters the plug-in: the second event runs
//   after the first has finished.
// - Events run one at a time, their actions in order; while an event runs,
//   GetLastEvent answers its name (and "" otherwise). An action that fails
//   is logged and the next one still runs.
// - A trigger fires the enabled events whose trigger string is exactly that
//   string; TriggerEvent and "run now" run the named event even when it is
//   disabled (it was asked for by name).
// - A device command queues the owner's SetIO in the same way.
// - Every event run is noted in the host log: "Event Trigger "<name>"".

#include "platform/host/eventplugin.h"
#include "platform/host/eventstore.h"

#include <QObject>
#include <deque>
#include <functional>
#include <variant>

namespace host {

class EventRunner : public QObject
{
    Q_OBJECT
public:
    using Logger = std::function<void(const QString &source, const QString &text)>;

    EventRunner(const EventStore &store, Logger log, QObject *parent = nullptr);

    void setPlugin(EventPlugin *plugin) { m_plugin = plugin; }
    EventPlugin *plugin() const { return m_plugin; }

    // Queues every enabled event with this trigger string; returns how many.
    int checkTrigger(const QString &trigger);
    // Queues the named event; false when there is none. `why` goes to the log.
    bool trigger(const QString &name, const QString &why);
    // Queues a command for a device of the plug-in.
    void deviceCommand(int ref, const QString &hc, const QString &unit, int command, int brightness);
    QString lastEvent() const { return m_current; }
    // Drops everything queued (at shutdown).
    void clear();

private:
    struct Run
    {
        QString name;
        QString why;
    };
    struct Command
    {
        int ref;
        QString hc;
        QString unit;
        int command;
        int brightness;
    };
    using Job = std::variant<Run, Command>;

    void enqueue(Job job);
    void work();
    void runEvent(const Run &run);
    void runCommand(const Command &c);

    const EventStore &m_store;
    Logger m_log;
    EventPlugin *m_plugin = nullptr;
    std::deque<Job> m_queue;
    QString m_current;
    bool m_scheduled = false;
    bool m_working = false;
};

} // namespace host
