// The monitored action cycle and the ending of monitored rows.
//
// The table is shared with running an action and with the device commands
// of the status devices. A row that switches may end its entry, and the
// later entries then move down one place: the pass re-reads the table after
// every call that can remove, copies what it still needs beforehand, and
// never looks beyond the current count (places behind it hold stale copies).
#include "control/monitoredactions.h"

#include "control/actioncycle.h"
#include "control/actionstatusdevice.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"

#include <algorithm>

namespace {

using Entry = ControlState::MonitoredEntry;
using Row = ControlState::MonitoredRow;

const QString kElapsed = QStringLiteral("Elapsed Time (minutes)");
const QString kInhibited = QStringLiteral("Inhibited");

template <typename Text>
void debugLine(PluginContext &ctx, Text &&text)
{
    if (ctx.settings.DebugLog2)
        LogMessage(ctx, QString::fromLatin1(kDebugSource), text());
}

bool isLive(const Row &row) { return row.MonitoredMode != 0; }

bool keepsEntry(const Row &row) { return row.MonitoredMode == 2 || row.MonitoredMode == 3; }

// The first condition device of a live row that is not in its required
// state inhibits that half of the entry; "" when none does.
QString inhibitingDevice(PluginContext &ctx, const Entry &entry, bool onHalf)
{
    for (const Row &row : entry.rows) {
        if (!isLive(row))
            continue;
        const QString &device = onHalf ? row.MonitoredCondOnDevice : row.MonitoredCondOffDevice;
        if (device.isEmpty())
            continue;
        const bool mustBeOn = onHalf ? row.MonitoredCondOnState : row.MonitoredCondOffState;
        if (!(mustBeOn ? ctx.hs->isOn(device) : ctx.hs->isOff(device)))
            return device;
    }
    return QString();
}

struct EntryPass
{
    ActionCycle &cycle;
    int m;
    QString onInhibitor;
    QString offInhibitor;
};

// One half of row i; true when it switched. The entry may be gone after it.
bool runHalf(PluginContext &ctx, EntryPass &pass, int i, bool onHalf, QString &valueSource)
{
    ControlState &st = ctx.control;
    Entry &entry = st.MonitoredEvent[size_t(pass.m)];
    Row &row = entry.rows[size_t(i)];
    const QString &when = onHalf ? row.MonitoredOnSource : row.MonitoredOffSource;
    valueSource = when == kElapsed ? QString::number(row.MonitoredElapsed) : when;
    const QString device = row.MonitoredDevice;
    const QString eventName = entry.MonitoredEventName;
    if (!pass.cycle.DoAction(device, row.MonitoredLL, row.MonitoredUL, valueSource,
                             onHalf ? row.MonitoredOnCondition : row.MonitoredOffCondition,
                             onHalf ? QStringLiteral("on") : QStringLiteral("off"), eventName))
        return false;
    row.MonitoredElapsed = 0;
    debugLine(ctx, [&] {
        return (onHalf ? QStringLiteral("EvaluateDeviceAction/DoAction Removing Monitored Event ")
                       : QStringLiteral("EvaluateDeviceAction/DoAction Off Removing Monitored Event "))
               + QStringLiteral("%1,%2, MonitoredDevice=%3, StatusDevice=%4").arg(pass.m).arg(i).arg(device, eventName);
    });
    const qint32 before = st.MonitoredEventCount;
    pass.cycle.RemoveMonitoredEvent(pass.m, i, true);
    // The status seen after the switch belongs to the switched row only.
    if (st.MonitoredEventCount == before)
        row.MonitoredStatus = CInt(double(ctx.hs->DeviceStatus(device)));
    return true;
}

// Shows the row on its event's status device while that device is on.
void refreshStatus(PluginContext &ctx, EntryPass &pass, int i, const QString &valueSource)
{
    const Entry &entry = ctx.control.MonitoredEvent[size_t(pass.m)];
    const Row &row = entry.rows[size_t(i)];
    QString status = pass.cycle.DeviceExistsByEventName(entry.MonitoredEventName);
    if (status.isEmpty())
        status = pass.cycle.CreateDeviceActionStatusDevice(entry.MonitoredEventName);
    const bool statusOn = !status.isEmpty() && ctx.hs->isOn(status);
    debugLine(ctx, [&] {
        return QStringLiteral("(%1) EvaluateDeviceAction StatusDeviceOn=%2, MonitoredControlDevice(%1),%3=%4")
            .arg(pass.m)
            .arg(BoolText(statusOn))
            .arg(i)
            .arg(row.MonitoredDevice);
    });
    if (!statusOn)
        return;
    QString source;
    QString value = valueSource;
    if (valueSource != kInhibited && !valueSource.isEmpty() && !IsNumeric(valueSource)) {
        source = valueSource;
        value = MakeNumber(ctx, StripHTML(ctx, ctx.hs->DeviceString(valueSource)));
    } else {
        source = pass.offInhibitor.isEmpty() ? pass.onInhibitor : pass.offInhibitor;
    }
    ctx.hs->SetDeviceString(status, pass.cycle.FormatActionDevice(row.MonitoredLL, row.MonitoredUL, source, value,
                                                                  row.MonitoredDevice));
}

void evaluateRow(PluginContext &ctx, EntryPass &pass, int i)
{
    ControlState &st = ctx.control;
    Row &row = st.MonitoredEvent[size_t(pass.m)].rows[size_t(i)];
    const QString eventName = st.MonitoredEvent[size_t(pass.m)].MonitoredEventName;
    ++row.MonitoredElapsed;
    if (row.MonitoredMode == 3) {
        const int now = ctx.hs->DeviceStatus(row.MonitoredDevice);
        if (now != row.MonitoredStatus) {
            debugLine(ctx, [&] {
                return QStringLiteral("EvaluateDeviceAction Removing Monitored Event %1,%2, MonitoredStatus=%3, "
                                      "DeviceStatus=%4")
                    .arg(pass.m)
                    .arg(i)
                    .arg(row.MonitoredStatus)
                    .arg(now);
            });
            pass.cycle.RemoveMonitoredEvent(pass.m, i, false);
            return;
        }
    }
    QString valueSource = kInhibited;
    bool switched = pass.onInhibitor.isEmpty() && runHalf(ctx, pass, i, true, valueSource);
    if (!switched && pass.offInhibitor.isEmpty())
        switched = runHalf(ctx, pass, i, false, valueSource);
    debugLine(ctx, [&] {
        return QStringLiteral("(%1) EvaluateDeviceAction Skip=%2, Device(%1)=%3").arg(pass.m).arg(BoolText(switched), eventName);
    });
    if (!switched)
        refreshStatus(ctx, pass, i, valueSource);
}

// Evaluates the live rows of entry m; true when the entry was dropped (the
// next entry, if any, now sits at m).
bool evaluateEntry(PluginContext &ctx, ActionCycle &cycle, int m, int &row)
{
    ControlState &st = ctx.control;
    const Entry &entry = st.MonitoredEvent[size_t(m)];
    EntryPass pass{cycle, m, inhibitingDevice(ctx, entry, true), inhibitingDevice(ctx, entry, false)};
    const qint32 before = st.MonitoredEventCount;
    for (row = 0; row < 3; ++row) {
        if (!isLive(st.MonitoredEvent[size_t(m)].rows[size_t(row)]))
            continue;
        evaluateRow(ctx, pass, row);
        if (st.MonitoredEventCount < before)
            return true;
    }
    return false;
}

// The row an entry's status text shows: its first live row.
const Row &shownRow(const Entry &entry)
{
    for (const Row &row : entry.rows)
        if (isLive(row))
            return row;
    return entry.rows[0];
}

// Status devices of collected events that are still monitored but were
// found off are turned back on.
void restoreStatusDevices(PluginContext &ctx, ActionCycle &cycle)
{
    ControlState &st = ctx.control;
    const QStringList names = st.DeviceActionCollection;
    for (const QString &name : names) {
        const QString status = cycle.DeviceExistsByEventName(name);
        int m = 1;
        while (m <= st.MonitoredEventCount
               && st.MonitoredEvent[size_t(m)].MonitoredEventName.compare(name, Qt::CaseInsensitive) != 0)
            ++m;
        if (m > st.MonitoredEventCount || status.isEmpty() || ctx.hs->isOn(status))
            continue;
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Event ") + name + QStringLiteral(" is active, control device ") + status
                       + QStringLiteral(" restored to active"));
        ctx.hs->setdevicestatus(status, 2);
        const Row &row = shownRow(st.MonitoredEvent[size_t(m)]);
        ctx.hs->SetDeviceString(status, cycle.FormatActionDevice(row.MonitoredLL, row.MonitoredUL, QString(),
                                                                 QString(), row.MonitoredDevice));
    }
}

void dropEntry(PluginContext &ctx, int index)
{
    ControlState &st = ctx.control;
    const QString eventName = st.MonitoredEvent[size_t(index)].MonitoredEventName;
    // The table is put right before the host is asked anything, so a failing
    // host call cannot leave the dropped entry counted in place of the last.
    const qint32 count = st.MonitoredEventCount - 1;
    if (count <= 0) {
        st.MonitoredEventCount = 0;
    } else {
        debugLine(ctx, [&] {
            return QStringLiteral("RemoveMonitoredEvent(%1) with %2 monitored events remaining").arg(index).arg(count);
        });
        for (int i = index; i <= count; ++i)
            st.MonitoredEvent[size_t(i)] = st.MonitoredEvent[size_t(i) + 1];
        st.MonitoredEventCount = count;
    }
    const QString status = DeviceExistsByEventName(ctx, eventName);
    if (!status.isEmpty()) {
        ctx.hs->SetDeviceString(status, InactiveActionText(ctx));
        ctx.hs->setdevicestatus(status, 3);
    }
}

} // namespace

void EvaluateDeviceAction(PluginContext &ctx, ActionCycle &cycle)
{
    ControlState &st = ctx.control;
    int m = 0;
    int row = 0;
    try {
        // Each visit either moves on or drops the visited entry, so the pass
        // ends after at most the entries it started with.
        const qint32 startCount = st.MonitoredEventCount;
        m = 1;
        for (qint32 visits = 0; visits < startCount && m <= st.MonitoredEventCount; ++visits) {
            row = 0;
            if (!evaluateEntry(ctx, cycle, m, row))
                ++m;
        }
        debugLine(ctx, [&] {
            return QStringLiteral("EvaluateDeviceAction DeviceActionCollection.Count=%1, MonitoredEventCount=%2")
                .arg(st.DeviceActionCollection.size())
                .arg(st.MonitoredEventCount);
        });
        restoreStatusDevices(ctx, cycle);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource,
                   QStringLiteral("EvaluateDeviceAction m = %1, i = %2\"").arg(m).arg(row), e);
    }
}

void RemoveMonitoredEvent(PluginContext &ctx, int index, int row, bool keep)
{
    ControlState &st = ctx.control;
    if (st.RemovingMonitoredEvent)
        return;
    st.RemovingMonitoredEvent = true;
    try {
        if (index < 1 || index > st.MonitoredEventCount || row < 0 || row > 2)
            throw VbError(VbError::SubscriptOutOfRange,
                          QStringLiteral("no monitored row %1,%2").arg(index).arg(row));
        Entry &entry = st.MonitoredEvent[size_t(index)];
        Row &target = entry.rows[size_t(row)];
        if (!keep || target.MonitoredMode == 2) {
            target.MonitoredMode = 0;
            if (std::none_of(entry.rows.begin(), entry.rows.end(), keepsEntry))
                dropEntry(ctx, index);
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("RemoveMonitoredEvent:"), e);
    }
    st.RemovingMonitoredEvent = false;
}
