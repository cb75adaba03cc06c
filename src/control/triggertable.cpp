// Trigger table load. The load reads every event first, then fills entries
// one by one; an entry is entered only when its whole string was read, so a
// failure leaves the entries before it and nothing half-read.
#include "control/triggertable.h"

#include "control/expression.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "core/version.h"

#include <QRegularExpression>

namespace {

// The trigger form in triggerui.cpp opens with the same text. The two must stay equal, or the load
// passes over the triggers made with that form.
const QString kTriggerName = QStringLiteral("Temperature Controls");
// What a failure log names while an event object is being read.
const QString kEventTypeName = QStringLiteral("EventRecord");
const QString kNothing = QStringLiteral("Nothing");

const QString &field(const QStringList &fields, int i)
{
    if (i >= fields.size())
        throw VbError(VbError::SubscriptOutOfRange);
    return fields.at(i);
}

QString beforeColon(const QString &text)
{
    // "r5: Upstairs" gives "R5". Text without a colon would come back whole, so the callers test
    // for the colon first. Upper case is what Evaluation::run() compares against.
    return text.left(text.indexOf(u':')).toUpper();
}

// A minute field: rounded half to even when numeric, else 0.
qint16 minutes(const QString &text)
{
    return IsNumeric(text) ? CInt(CDbl(text)) : qint16(0);
}

// The definition columns of one trigger; throws for a string with fewer
// than the sixteen fields or a check box that is not Boolean text.
PluginTriggerEntry definition(const QString &trigger, const QStringList &f, PluginTriggerEntry entry)
{
    // The entry is a copy of the slot. Fields not set here, such as Started, DwellStart and
    // priorValue, keep their old values, and a throw half-way leaves the slot in the table
    // untouched.
    entry.TriggerString = trigger;
    const QString &compare = field(f, 3);
    // Without a colon the text is kept as it stands, so the blank choice of the form stays blank
    // and turns averaging off.
    entry.CompareDevice = compare.contains(u':') ? beforeColon(compare) : compare;
    entry.AndConditions = CBool(field(f, 4));
    entry.RateOfChange = field(f, 5);
    entry.UpperLimit = field(f, 6);
    entry.LowerLimit = field(f, 7);
    entry.IncreasesToUpper = CBool(field(f, 8));
    entry.DecreasesToLower = CBool(field(f, 9));
    entry.GoesOutside = CBool(field(f, 10));
    entry.GoesInside = CBool(field(f, 11));
    entry.DeltaAbove = CBool(field(f, 12));
    entry.DeltaBelow = CBool(field(f, 13));
    entry.TriggerDwell = minutes(field(f, 14));
    entry.RetriggerMinutes = minutes(field(f, 15));
    return entry;
}

QString shownTrigger(QString trigger)
{
    // Makes the control characters that separate the parts visible in the log.
    return trigger.replace(QChar(1), u'|').replace(QChar(2), u'~').replace(QChar(0), u';');
}

QList<std::optional<host::EventRecord>> collectEvents(PluginContext &ctx)
{
    QList<std::optional<host::EventRecord>> events;
    if (!ctx.core.gHostV2) {
        const QList<host::EventRecord> list = ctx.hs->GetEventList();
        for (const host::EventRecord &e : list)
            events.append(e);
        return events;
    }
    std::unique_ptr<host::EventEnumerator> walk = ctx.hs->GetEventEnumerator();
    // No enumerator counts as no events: the load then ends with an empty table, without an error.
    if (!walk)
        return events;
    bool changed = true;
    // If the event count changed during the walk, the enumerator is asked once more whether it has
    // finished. What was collected before stays in the list.
    while (changed) {
        changed = false;
        while (!walk->Finished()) {
            if (walk->CountChanged())
                changed = true;
            if (std::optional<host::EventRecord> e = walk->GetNext())
                events.append(std::move(e));
        }
    }
    return events;
}

class Load
{
public:
    explicit Load(PluginContext &ctx) : m_ctx(ctx), m_table(ctx.control.PluginTrigger) {}
    bool run();

private:
    void readEvent(const host::EventRecord &event);
    bool resetStates();

    PluginContext &m_ctx;
    PluginTriggerTable &m_table;
    // Index of the last entry read, -1 for none. After each entry Loaded is one more than this,
    // and TriggerDevice has as many elements as Loaded.
    int m_last = -1;
    QString m_typeName = kNothing;
};

bool Load::run()
{
    try {
        // One empty element stands in the list until the first trigger replaces it. Loaded at 0 is
        // what tells readers that the slot holds no trigger.
        m_table.TriggerDevice = QStringList{QString()};
        m_table.Loaded = 0;
        if (!m_ctx.hs)
            throw VbError(VbError::ObjectNotSet);
        // Noted before the events are read, so an event added during the reading makes the counts
        // differ and the next reload test loads again.
        m_ctx.control.KnownEventCount = CInt(double(m_ctx.hs->EventCount()));
        const QList<std::optional<host::EventRecord>> events = collectEvents(m_ctx);
        // Cleared only once the events have been fetched. If the host fails before this, a set
        // flag stays set and the next reload test tries again.
        m_ctx.control.TriggersDirty = false;
        for (const std::optional<host::EventRecord> &event : events) {
            m_typeName = event ? kEventTypeName : kNothing;
            if (event)
                readEvent(*event);
        }
        if (m_ctx.settings.DebugLog)
            LogMessage(m_ctx, QString::fromLatin1(kDebugSource),
                       QStringLiteral("GetPluginTriggers Trigger Ubound=%1, Prior Trigger Ubound=%2")
                           .arg(m_last)
                           .arg(m_ctx.control.PriorTriggerUbound));
        return resetStates();
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral(" GetPluginTriggers ") + m_typeName, e);
        return false;
    }
}

void Load::readEvent(const host::EventRecord &event)
{
    if (event.pi_trig_name != kTriggerName)
        return;
    const QString trigger = event.pi_trigger;
    const QStringList f = trigger.split(QChar(2));
    // A string this short is logged and skipped, and the load goes on. One with a device but fewer
    // than sixteen fields makes definition() throw, which ends the load.
    if (f.size() < 3) {
        LogMessage(m_ctx, kLogSource,
                   QStringLiteral("Ill-formed trigger for ") + event.Name + u'=' + shownTrigger(trigger));
        return;
    }
    // A colon marks a chosen device; without one there is nothing to evaluate, so the event is
    // passed over without a log line.
    if (!f.at(2).contains(u':'))
        return;
    const int index = m_last + 1;
    if (index >= PluginTriggerTable::Capacity)
        throw VbError(VbError::SubscriptOutOfRange);
    // Built completely before the table is written. Both lists and Loaded change only after this
    // line has succeeded.
    PluginTriggerEntry entry = definition(trigger, f, m_table.Entry[index]);
    // The first trigger takes over the placeholder element. Appending it instead would shift every
    // device one place away from its entry.
    if (index == 0)
        m_table.TriggerDevice[0] = beforeColon(f.at(2));
    else
        m_table.TriggerDevice.append(beforeColon(f.at(2)));
    m_table.Entry[index] = std::move(entry);
    m_last = index;
    m_table.Loaded = index + 1;
}

bool Load::resetStates()
{
    ControlState &c = m_ctx.control;
    // When nothing was found, PriorTriggerUbound is left alone, so going from three triggers to
    // none and back to three resets nothing.
    if (m_last < 0 || m_last == c.PriorTriggerUbound)
        return false;
    for (int i = 0; i <= m_last; ++i) {
        PluginTriggerEntry &entry = m_table.Entry[i];
        entry.Started = false;
        // Sends decide() to the repeat branch. A new first firing then needs a pass that finds the
        // conditions not holding, which clears this flag.
        entry.SampleEventTriggered = true;
        entry.DwellStart = TriggerNow(m_ctx);
        // The reading at load time becomes the starting point, so the first pass sees just the
        // change since then. A device without a number starts from 0.
        entry.priorValue = DeviceNumber(m_ctx, m_table.TriggerDevice.at(i)).value_or(0.0f);
    }
    // Written after the loop, so a failure while reading a device leaves the old number and a
    // later load does the reset again.
    c.PriorTriggerUbound = m_last;
    return true;
}

} // namespace

QDateTime TriggerNow(PluginContext &ctx)
{
    const QDateTime now = ctx.now();
    // 12:00:05.730 becomes 12:00:05.000.
    return now.addMSecs(-now.time().msec());
}

bool GetPluginTriggers(PluginContext &ctx)
{
    return Load(ctx).run();
}

void ReloadTriggersIfStale(PluginContext &ctx)
{
    if (!ctx.hs)
        throw VbError(VbError::ObjectNotSet);
    // A set flag is enough by itself; the host is then not asked for its count here. The result of
    // the load is not needed, since it logs its own failures.
    if (ctx.control.TriggersDirty || ctx.hs->EventCount() != ctx.control.KnownEventCount)
        GetPluginTriggers(ctx);
}

QStringList EventsNamingDevice(PluginContext &ctx, const QString &code)
{
    if (!ctx.hs)
        throw VbError(VbError::ObjectNotSet);
    const QString device = code.trimmed();
    // An empty code would make a pattern that matches in nearly any text, so it is answered before
    // the pattern is built.
    if (device.isEmpty())
        return {};
    // The guards on both sides keep "R2" from being found in "R20" or "AR2", while "R2-5" still
    // matches. Escaping makes any special characters in the code literal.
    const QRegularExpression word(QStringLiteral("(?<![A-Za-z0-9_])") + QRegularExpression::escape(device)
                                      + QStringLiteral("(?![A-Za-z0-9_])"),
                                  QRegularExpression::CaseInsensitiveOption);
    // A field with a colon is a device choice: the code stands before it
    // (what follows is the device's name, which may hold any word).
    const auto names = [&](const QString &stored) {
        const QStringList fields = stored.split(QChar(2));
        for (qsizetype i = 2; i < fields.size(); ++i) {
            const QString &f = fields.at(i);
            const qsizetype colon = f.indexOf(u':');
            if (colon >= 0 ? f.left(colon).trimmed().compare(device, Qt::CaseInsensitive) == 0 : word.match(f).hasMatch())
                return true;
        }
        return false;
    };
    QStringList out;
    for (const std::optional<host::EventRecord> &event : collectEvents(ctx)) {
        // Events are told apart by name: once a name is listed, later events with the same name
        // are not examined.
        if (!event || out.contains(event->Name))
            continue;
        // The plug-in's own triggers and actions, as the trigger load and
        // the action cycle know them.
        if ((event->pi_trig_name == kTriggerName && names(event->pi_trigger))
            || (event->pi_Actions.startsWith(QLatin1String(kPluginName)) && names(event->pi_Actions)))
            out << event->Name;
    }
    return out;
}
