// The full poll of a 1-Wire port and the adapter it runs on.
//
// A poll: guard against a poll in progress or another port's adapter, open
// the port's adapter, take the bus, search it and hand every device to its
// reader (onewiredispatch.h), echo each device to the data monitor, let the
// adapter go when several ports share it, replay the queued outputs and
// show the presence buttons.

#include "sensors/onewirebus.h"
#include "sensors/onewireoutputs.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/services/pluginservices.h"
#include "core/services.h"
#include "core/vbconvert.h"
#include "sensors/adapterrelease.h"
#include "sensors/errorcounters.h"
#include "sensors/onewiredispatch.h"
#include "sensors/statusstrings.h"
#include "core/services/serialservices.h"

#include "core/cwaitndispatch.h"
#include "core/loopwaits.h"
#include "platform/host/api/iniwritestatus.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>
#include <QSet>

#include <limits>

using onewire::DSPortAdapter;

namespace {

// How the library waits for a slow daemon: a cancellable wait that serves
// the event loop, counted in OneWireCallsWaiting while it runs so that the
// bus cycle's entry points keep off the bus meanwhile, and as a LoopWait
// (the wait is made with the context) so that work which rebuilds the
// settings is held until it ends. A stop abandons it, and so does a quitting
// event loop: the call then fails at once.
class BusCallWait final : public onewire::CallWait
{
public:
    explicit BusCallWait(PluginContext &ctx) : m_ctx(ctx), m_wait(ctx) {}
    void wait(int ms) override
    {
        int &waiting = m_ctx.sensors.OneWireCallsWaiting;
        ++waiting;
        const auto done = qScopeGuard([&waiting] { --waiting; });
        m_wait.Wait(ms);
    }
    void wake() override { m_wait.Cancel(); }
    bool abandoned() const override { return WaitsAbandoned(m_ctx) || m_wait.EndedByQuit(); }

private:
    PluginContext &m_ctx;
    CWaitNDispatch m_wait;
};

// One bus transaction (a device handled, an adapter opened) for the
// composite error rate.
void countTransaction(PluginContext &ctx)
{
    qint32 &n = ctx.sensors.TransactionCount;
    if (n < std::numeric_limits<qint32>::max())
        ++n;
}

// The held adapter; a poll whose adapter went away under it ends through
// its error path instead of touching a dead object.
DSPortAdapter &adapterOf(SensorState &st)
{
    if (!st.OneWireAdapter)
        throw platform::OneWireError(QStringLiteral("no 1-Wire adapter is open"));
    return *st.OneWireAdapter;
}

std::unique_ptr<DSPortAdapter> openAdapter(PluginContext &ctx, const QString &port)
{
    onewire::OneWireAccessProvider *provider = ctx.sensors.OneWireProvider.get();
    if (!provider)
        throw platform::OneWireError(QStringLiteral("the 1-Wire access library is not loaded"));
    if (port.contains(QLatin1Char('<')))
        return provider->getDefaultAdapter();
    if (port.startsWith(QLatin1String("COM")))
        return provider->getAdapter(QLatin1Char('{') + ctx.settings.AdapterType + QLatin1Char('}'), port);
    return provider->getAdapter(QStringLiteral("{DS9490}"), port);
}

void clearSeen(SensorTable &t)
{
    if (t.SensorSeen.size() < SensorState::BoardSensors)
        t.SensorSeen.resize(SensorState::BoardSensors);
    for (int slot = 0; slot < t.ubound(); ++slot) {
        if (slot >= SensorState::BoardSensors)
            throw VbError(VbError::SubscriptOutOfRange); // more sensors than presence flags
        t.SensorSeen[slot] = false;
    }
}

// The device's line in the data monitor, and in the log with ShowRawData;
// neither while the monitor is frozen.
void echoDevice(PluginContext &ctx, const QString &port)
{
    SerialServices *monitor = ctx.services.serial;
    if (monitor && monitor->Freeze())
        return;
    EchoMonitorLine(ctx, ctx.sensors.EchoLine);
    if (ctx.settings.ShowRawData)
        LogMessage(ctx, kLogSource, QStringLiteral("DS9x9x Port ") + port + QStringLiteral(": ") + ctx.sensors.EchoLine);
}

// One device of the search. A device whose address, container or name
// cannot be had is an adapter error of the port; the search goes on.
void handleDevice(PluginContext &ctx, const QString &port, const OneWireRoutines &routines)
{
    SensorState &st = ctx.sensors;
    countTransaction(ctx);
    QString address;
    QString name;
    QString failure;
    bool identified = false;
    try {
        DSPortAdapter &adapter = adapterOf(st);
        address = adapter.getAddressAsString();
        const std::unique_ptr<onewire::OneWireContainer> container = adapter.getDeviceContainer(address);
        name = OneWireDeviceName(address, container->getName());
        identified = true;
    } catch (const std::exception &e) {
        failure = ErrorDescription(e);
    }
    if (ctx.settings.DebugLog)
        LogMessage(ctx, kDebugSource,
                   QStringLiteral("DS9x9x Port ") + port + QStringLiteral(" Device = ") + name + QLatin1Char(' ')
                       + address);
    st.EchoLine = QStringLiteral("Port=") + port + QStringLiteral(" Address=") + address + QStringLiteral(" Family=")
                  + name;
    if (!identified) {
        CountDS9097Error(ctx, port, failure);
        if (ctx.settings.DebugLog)
            LogMessage(ctx, kDebugSource, QStringLiteral("GetDS9097Data for port ") + port);
    } else {
        try {
            RunOneWireAction(ctx, routines, OneWireActionOf(name), address, port);
        } catch (const std::exception &e) {
            // Readers count their own errors; one that escaped must not end
            // the search for the devices after it.
            if (ctx.settings.DebugLog)
                LogMessage(ctx, kDebugSource, QStringLiteral("GetDS9097Data for port ") + port, e);
        }
    }
    echoDevice(ctx, port);
}

void showPresence(PluginContext &ctx, const QString &dc, bool seen)
{
    host::HsApplication &hs = *ctx.hs;
    const qint32 value = seen ? 1 : 0;
    const int status = seen ? 2 : 3;
    if (hs.DeviceValue(dc) != value) {
        hs.SetDeviceValue(dc, value);
        hs.SetDeviceLastChange(dc, ctx.now());
    }
    if (const auto text = FormatHTML(ctx, 11, seen ? QStringLiteral("ON") : QStringLiteral("OFF")))
        hs.SetDeviceString(dc, *text);
    if (hs.DeviceStatus(dc) != status) {
        hs.setdevicestatus(dc, status);
        hs.SetDeviceLastChange(dc, ctx.now());
    }
}

// Lets the adapter go, ignoring its failures: it is dropped either way.
void releaseAdapter(PluginContext &ctx)
{
    try {
        ReleaseOneWireAdapter(ctx);
    } catch (const platform::PlatformError &e) {
        if (ctx.settings.DebugLog)
            LogMessage(ctx, kDebugSource, QStringLiteral("ReleaseOneWireAdapter:"), e);
    }
}

// Let the adapter go when several ports share it.
void releaseIfShared(PluginContext &ctx)
{
    if (ctx.sensors.Multiports)
        releaseAdapter(ctx);
}

// Between two devices none of the poll's calls waits: the saves held
// meanwhile run here when the poll's caller allows it, or a slow bus that
// calls one call after the other would keep them waiting a whole poll.
// A save may rebuild the sensor table: the devices seen so far stay seen by
// their serial numbers, not by their slots. False when the poll cannot go
// on (its adapter went away).
bool runHeldWorkBetweenDevices(PluginContext &ctx)
{
    SensorTable &t = ctx.sensors.SensorList;
    QSet<QString> seen;
    for (int slot = 0; slot < t.ubound() && slot < t.SensorSeen.size(); ++slot) {
        if (t.SensorSeen[slot])
            seen.insert(t.SerialNumber[slot]);
    }
    if (!RunHeldWorkAtSafePoint(ctx))
        return true;
    clearSeen(t);
    for (int slot = 0; slot < t.ubound(); ++slot)
        t.SensorSeen[slot] = seen.contains(t.SerialNumber[slot]);
    return bool(ctx.sensors.OneWireAdapter);
}

// A stop abandons the call that waits and every later one: what the search
// did not reach is unknown, not gone, and a read that failed for it says
// nothing about its device.
bool pollAbandoned(const PluginContext &ctx)
{
    return ctx.core.ShuttingDown || WaitsAbandoned(ctx);
}

// The steps of a poll once the adapter is open.
void pollBus(PluginContext &ctx, const QString &port, const OneWireRoutines &routines)
{
    SensorState &st = ctx.sensors;
    if (!adapterOf(st).beginExclusive(true)) {
        st.Lockout = true;
        // With several ports nothing else would ever release an adapter left
        // here: every later poll, fast poll and output would find it held by
        // "another port" and skip until the next settings load.
        releaseIfShared(ctx);
        return;
    }
    clearSeen(st.SensorList);
    DSPortAdapter &adapter = adapterOf(st);
    adapter.setSearchAllDevices();
    adapter.targetAllFamilies();
    adapter.Reset();
    adapter.setSpeed(DSPortAdapter::SPEED_REGULAR);
    // A failing search step (an adapter unplugged mid-search) ends the poll
    // through its error path, and a stop ends it here: either way the
    // presence buttons are not turned off for a search that did not finish.
    bool complete = true;
    for (bool found = adapter.findFirstDevice(); found; found = adapterOf(st).findNextDevice()) {
        if (pollAbandoned(ctx)) {
            complete = false;
            break;
        }
        handleDevice(ctx, port, routines);
        if (pollAbandoned(ctx) || !runHeldWorkBetweenDevices(ctx)) {
            complete = false;
            break;
        }
    }
    releaseIfShared(ctx);
    if (!complete)
        return;
    ReplayPendingOutputs(ctx, routines.output);
    SetPresenceDevices(ctx);
}

void endPoll(PluginContext &ctx)
{
    ctx.sensors.bStillPolling = false;
    ReleaseAdapterIfAsked(ctx);
}

void abandonPoll(PluginContext &ctx, const QString &port, const std::exception &e)
{
    if (!pollAbandoned(ctx))
        CountDS9097Error(ctx, port, ErrorDescription(e));
    if (ctx.settings.DebugLog)
        LogMessage(ctx, kDebugSource, QStringLiteral("GetDS9097Data for port ") + port);
    releaseIfShared(ctx);
    endPoll(ctx);
}

} // namespace

void RenewOneWireProvider(PluginContext &ctx)
{
    try {
        SensorState &st = ctx.sensors;
        QStringList problems;
        if (auto *kept = dynamic_cast<onewire::AccessProvider *>(st.OneWireProvider.get())) {
            kept->reloadPortMap();
            problems = kept->configErrors();
        } else if (!st.OneWireProvider) {
            const QString configDir = QDir(ctx.hs->GetAppPath()).filePath(QStringLiteral("Config"));
            auto made = std::make_unique<onewire::AccessProvider>(configDir,
                                                                 [&ctx] { return ctx.now().toUTC(); });
            problems = made->configErrors();
            made->setStateNotifier([&ctx](const QString &text) {
                LogMessage(ctx, kLogSource, QStringLiteral("1-Wire: ") + text);
            });
            made->setCallWait([&ctx] { return std::make_unique<BusCallWait>(ctx); });
            st.OneWireProvider = std::move(made);
        }
        for (const QString &p : std::as_const(problems))
            LogMessage(ctx, kLogSource, QStringLiteral("1-Wire ports: ") + p);
        // The next poll opens its adapter on the map just read.
        if (!st.bStillPolling)
            ReleaseOneWireAdapter(ctx);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("RenewOneWireProvider:"), e);
    }
}

bool SetAdapterPort(PluginContext &ctx, const QString &port)
{
    SensorState &st = ctx.sensors;
    bool opened = true;
    if (ctx.settings.DebugLog)
        LogMessage(ctx, kDebugSource,
                   QStringLiteral("SetAdapterPort Connected=") + BoolText(st.Connected) + QStringLiteral(", Multiports=")
                       + BoolText(st.Multiports) + QStringLiteral(", Port=") + port);
    try {
        if (!st.Connected) {
            st.bStillPolling = false;
            st.OneWireAdapter = openAdapter(ctx, port);
            if (!st.Multiports)
                st.Connected = true;
        }
    } catch (const std::exception &e) {
        CountDS9097Error(ctx, port, ErrorDescription(e));
        st.Connected = false;
        st.OneWireAdapter.reset();
        if (ctx.settings.DebugLog)
            LogMessage(ctx, kDebugSource, QStringLiteral("SetAdapterPort=") + port);
        opened = false;
    }
    countTransaction(ctx);
    return opened;
}

void GetDS9097Data(PluginContext &ctx, const QString &port)
{
    GetDS9097Data(ctx, port, OneWireRoutines::standard());
}

void GetDS9097Data(PluginContext &ctx, const QString &portName, const OneWireRoutines &routines)
{
    // The poll keeps its port by value: the caller's text may live in a list
    // that a settings load rebuilds while the poll waits.
    const QString port = portName;
    SensorState &st = ctx.sensors;
    if (ctx.settings.DebugLog)
        LogMessage(ctx, kDebugSource,
                   QStringLiteral("Poll DS9097 Start, bStillPolling=") + BoolText(st.bStillPolling)
                       + QStringLiteral(", Connected=") + BoolText(st.Connected));
    // A poll in progress, another port's poll holding the adapter, or any
    // library call waiting for its daemon: the busy flag stays with that
    // poll.
    if (st.bStillPolling || (st.OneWireAdapter && !st.Connected) || OneWireCallWaiting(ctx)) {
        // The fast timer comes back in 100 ms (it stays off when the fast
        // poll is switched off).
        try {
            RequireService(ctx.services.plugin, "PluginServices")
                .setSwitchPollTimer(100, ctx.settings.DS9097SwitchInterval != 0);
        } catch (const std::exception &e) {
            LogMessage(ctx, kLogSource, QStringLiteral("GetDS9097Data for port ") + port, e);
        }
        if (ctx.settings.DebugLog)
            LogMessage(ctx, kDebugSource, QStringLiteral("Poll DS9097 Complete"));
        return;
    }
    try {
        if (SetAdapterPort(ctx, port)) {
            st.bStillPolling = true;
            // The sensors a poll registers (a first start: all of them)
            // reach the disk together at its end, not with two settings
            // writes and a device save each (registration.h).
            const host::SaveBatch batch(ctx.hs);
            pollBus(ctx, port, routines);
        }
    } catch (const std::exception &e) {
        abandonPoll(ctx, port, e);
        return;
    }
    if (ctx.settings.DebugLog)
        LogMessage(ctx, kDebugSource, QStringLiteral("Poll DS9097 Complete"));
    endPoll(ctx);
}

void SetPresenceDevices(PluginContext &ctx)
{
    const SensorTable &t = ctx.sensors.SensorList;
    for (int slot = 0; slot < t.ubound(); ++slot) {
        if (!t.SerialNumber[slot].endsWith(QLatin1String("01S")))
            continue;
        const QString &dc = t.SerialDeviceCode[slot];
        const bool seen = slot < t.SensorSeen.size() && t.SensorSeen[slot];
        if (seen != ctx.hs->isOn(dc))
            showPresence(ctx, dc, seen);
    }
}

bool OneWireAdapterHeld(PluginContext &ctx)
{
    return bool(ctx.sensors.OneWireAdapter);
}

bool OneWireAdapterInUse(PluginContext &ctx)
{
    return ctx.sensors.bStillPolling || ctx.sensors.SwitchPollBusy;
}

void ReleaseAdapterIfAsked(PluginContext &ctx)
{
    if (ctx.sensors.AdapterReleaseAfterPoll && !OneWireAdapterInUse(ctx))
        releaseAdapter(ctx);
}

void ReleaseOneWireAdapter(PluginContext &ctx)
{
    SensorState &st = ctx.sensors;
    st.Connected = false;
    if ((OneWireCallWaiting(ctx) || st.bStillPolling) && st.OneWireAdapter) {
        // A waiting call runs on this adapter, or a poll that runs held
        // saves between two devices searches on it: the poll lets it go
        // when it ends, and no other poll takes it meanwhile (not
        // Connected).
        st.AdapterReleaseAfterPoll = true;
        return;
    }
    st.AdapterReleaseAfterPoll = false;
    // Dropped even when ending the exclusive use fails.
    const std::unique_ptr<DSPortAdapter> adapter = std::move(st.OneWireAdapter);
    if (adapter)
        adapter->endExclusive();
}

void WaitWhileStillPolling(PluginContext &ctx)
{
    // Timer ticks and host calls run meanwhile; the poll, or the shutdown
    // time limit, clears the flag. A stop wakes the loop and ends the wait.
    if (!ctx.sensors.bStillPolling || OneWireCallWaiting(ctx))
        return;
    const LoopWait counted(ctx, [] {
        if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance())
            d->wakeUp();
    });
    while (ctx.sensors.bStillPolling && !OneWireCallWaiting(ctx) && !WaitsAbandoned(ctx))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool OneWireCallWaiting(const PluginContext &ctx)
{
    return ctx.sensors.OneWireCallsWaiting > 0;
}
