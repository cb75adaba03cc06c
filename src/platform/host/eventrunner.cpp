/*
 * Queues event runs and device commands in one list and works through it from a zero-delay timer,
 * so callers return before their job starts. Two flags steer this: m_scheduled keeps a second
 * timer from being set, and m_working marks that the loop in work is already draining the queue.
 */
#include "platform/host/eventrunner.h"

#include <QTimer>

namespace host {
namespace {

const QString kHostSource = QStringLiteral("Vorlanta Host");

} // namespace

// The store is held by reference and must outlive the runner.
EventRunner::EventRunner(const EventStore &store, Logger log, QObject *parent)
    : QObject(parent), m_store(store), m_log(std::move(log))
{
}

// The match is case-sensitive, and an event without a trigger string never fires, even for an
// empty trigger. The count tells what was queued, not what has run.
int EventRunner::checkTrigger(const QString &trigger)
{
    int queued = 0;
    for (const HostEvent &e : m_store.events()) {
        if (e.enabled && !e.trigger.isEmpty() && e.trigger == trigger) {
            enqueue(Run{e.name, QStringLiteral("trigger of %1").arg(e.triggerPlugin)});
            ++queued;
        }
    }
    return queued;
}

bool EventRunner::trigger(const QString &name, const QString &why)
{
    const HostEvent *e = m_store.find(name);
    if (!e) {
        m_log(kHostSource, QStringLiteral("No event \"%1\" to run (%2)").arg(name, why));
        return false;
    }
    enqueue(Run{e->name, why});
    return true;
}

void EventRunner::deviceCommand(int ref, const QString &hc, const QString &unit, int command, int brightness)
{
    enqueue(Command{ref, hc, unit, command, brightness});
}

// An event already running is not stopped; its remaining actions still run.
void EventRunner::clear()
{
    m_queue.clear();
}

void EventRunner::enqueue(Job job)
{
    m_queue.push_back(std::move(job));
    if (!m_scheduled && !m_working) {
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] { work(); });
    }
}

// An action may yield to the event loop; work() is then not entered again
// (m_working), and what was queued meanwhile runs after the current job.
void EventRunner::work()
{
    m_scheduled = false;
    if (m_working)
        return;
    m_working = true;
    while (!m_queue.empty()) {
        // The job is taken out before it runs, because its code may queue more jobs or call clear.
        const Job job = std::move(m_queue.front());
        m_queue.pop_front();
        if (const Run *run = std::get_if<Run>(&job))
            runEvent(*run);
        else
            runCommand(std::get<Command>(job));
    }
    m_working = false;
}

void EventRunner::runEvent(const Run &run)
{
    // Looked up again by name, so edits made since queueing take effect; the enabled flag is not
    // checked again.
    const HostEvent *found = m_store.find(run.name);
    if (!found) {
        m_log(kHostSource, QStringLiteral("Event \"%1\" was deleted before it could run").arg(run.name));
        return;
    }
    // A copy: an action may change or delete the event while it runs.
    const HostEvent event = *found;
    m_log(QStringLiteral("Event"), QStringLiteral("Event Trigger \"%1\" (%2)").arg(event.name, run.why));
    m_current = event.name;
    for (const EventAction &a : event.actions) {
        // Checked for each action, since the plug-in may be changed while an earlier action
        // yields.
        if (!m_plugin || a.plugin.compare(m_plugin->Name(), Qt::CaseInsensitive) != 0) {
            m_log(kHostSource, QStringLiteral("Event \"%1\": no plug-in \"%2\" for its action").arg(event.name, a.plugin));
            continue;
        }
        try {
            m_plugin->TriggerAction(a.action);
        } catch (const std::exception &e) {
            m_log(kHostSource, QStringLiteral("Event \"%1\": an action of %2 failed: %3")
                                   .arg(event.name, a.plugin, QString::fromUtf8(e.what())));
        }
    }
    m_current.clear();
}

// Without a plug-in the command is dropped with no log entry.
void EventRunner::runCommand(const Command &c)
{
    if (!m_plugin)
        return;
    try {
        m_plugin->SetIO(c.ref, c.hc, c.unit, c.command, c.brightness);
    } catch (const std::exception &e) {
        m_log(kHostSource, QStringLiteral("Command %1 for %2%3 failed: %4")
                               .arg(c.command)
                               .arg(c.hc, c.unit, QString::fromUtf8(e.what())));
    }
}

} // namespace host
