// The fast switch poll and the fast timer's tick (see switchpoll.h).

#include "sensors/switchpoll.h"

#include "sensors/adapterrelease.h"
#include "core/sensortypes.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "platform/onewire/dsportadapter.h"
#include "sensors/ds2408.h"
#include "sensors/errorcounters.h"
#include "sensors/onewirebus.h"
#include "sensors/onewireoutputs.h"
#include "sensors/onewirereaders.h"
#include "sensors/registration.h"
#include "sensors/statusstrings.h"
#include "sensors/switches.h"
#include "platform/host/api/iniwritestatus.h"

namespace {

// Family codes of the searches.
constexpr int kButtons = 0x01;
constexpr int kSingleSwitches = 0x05;
constexpr int kDualSwitches = 0x12;
constexpr int kEightChannelSwitches = 0x29;

// SensorSeen holds slots 0..100; a larger sensor table fails here.
void clearSeen(SensorTable &t)
{
    // Growing the list fills the new slots with false, so a list that starts out short can be
    // indexed by the loop below.
    if (t.SensorSeen.size() < SensorState::BoardSensors)
        t.SensorSeen.resize(SensorState::BoardSensors);
    for (int slot = 0; slot < t.ubound(); ++slot) {
        if (slot >= SensorState::BoardSensors)
            throw VbError(VbError::SubscriptOutOfRange);
        t.SensorSeen[slot] = false;
    }
}

// The callback runs while the device just found is still the adapter's current one, which is how
// it can ask the adapter for the address.
template <typename PerDevice>
void search(onewire::DSPortAdapter &a, int family, bool alarmingOnly, PerDevice perDevice)
{
    a.targetFamily(family);
    a.Reset();
    // The search mode stays set on the adapter, so both cases set it; otherwise an alarm-only
    // search would carry over into the next one.
    if (alarmingOnly)
        a.setSearchOnlyAlarmingDevices();
    else
        a.setSearchAllDevices();
    for (bool found = a.findFirstDevice(); found; found = a.findNextDevice())
        perDevice();
}

// A button's device is on while the button answers the search: value and
// status (each with a new last change) only when they differ, the string
// every time the state differs from the host's.
void updatePresence(PluginContext &ctx)
{
    // Needs the marks cleared by clearSeen and a button search that ran to its end, since a slot
    // left unmarked counts as an absent button.
    const SensorTable &t = ctx.sensors.SensorList;
    for (int slot = 0; slot < t.ubound(); ++slot) {
        if (!t.SerialNumber[slot].endsWith(QLatin1String("01S")))
            continue;
        const QString &dc = t.SerialDeviceCode[slot];
        const bool seen = t.SensorSeen.value(slot);
        // Compared with the host's state, not a remembered one, so a device switched by hand is
        // put back. A button taken away while its device is on gives value 0, status 3 and "OFF".
        if (seen == ctx.hs->isOn(dc))
            continue;
        const qint32 value = seen ? 1 : 0;
        const int status = seen ? 2 : 3;
        if (ctx.hs->DeviceValue(dc) != value) {
            ctx.hs->SetDeviceValue(dc, value);
            ctx.hs->SetDeviceLastChange(dc, ctx.now());
        }
        if (const auto text = FormatHTML(ctx, sensortypes::Switch, seen ? QStringLiteral("ON") : QStringLiteral("OFF")))
            ctx.hs->SetDeviceString(dc, *text);
        if (ctx.hs->DeviceStatus(dc) != status) {
            ctx.hs->setdevicestatus(dc, status);
            ctx.hs->SetDeviceLastChange(dc, ctx.now());
        }
    }
}

void searchSwitches(PluginContext &ctx, onewire::DSPortAdapter &a, const QString &port)
{
    const bool alarmingOnly = ctx.settings.AlarmingSwitches;
    // updatePresence has to be skipped along with the button search: with the marks just cleared,
    // it would turn off the device of a button that is still present.
    if (!alarmingOnly) {
        search(a, kButtons, false, [&] {
            ++ctx.sensors.TransactionCount;
            FindDevice(ctx, a.getAddressAsString(), sensortypes::Switch, port, 0);
        });
        // A search that throws never gets here, so a half-finished search switches no button off.
        updatePresence(ctx);
        search(a, kSingleSwitches, false, [&] {
            ++ctx.sensors.TransactionCount;
            DS2405(ctx, a.getAddressAsString(), port);
        });
    }
    search(a, kDualSwitches, alarmingOnly, [&] {
        const QString address = a.getAddressAsString();
        ++ctx.sensors.TransactionCount;
        // Channel 0 goes first because the call for channel 1 clears the activity latches of both;
        // the other way round, a short pulse on channel 0 would be lost.
        DS2406(ctx, address, port, 0);
        DS2406(ctx, address, port, 1);
    });
    // A wind vane's inputs are no switches: the full poll reads it.
    search(a, kEightChannelSwitches, alarmingOnly, [&] {
        const QString address = a.getAddressAsString();
        if (!SensorExists(ctx, address, sensortypes::WindDirection, port, 0))
            ReadDS2408Channels(ctx, address, port);
    });
}

void pollPort(PluginContext &ctx, const QString &port)
{
    SensorState &s = ctx.sensors;
    clearSeen(s.SensorList);
    // Another port's full poll holds the adapter.
    if (s.OneWireAdapter && !s.Connected)
        return;
    // A port that cannot be set ends the poll quietly: no error is counted and no queued output is
    // replayed.
    if (!SetAdapterPort(ctx, port))
        return;
    onewire::DSPortAdapter &a = HeldOneWireAdapter(ctx);
    // When exclusive use is refused, the searches are skipped, but the release and the replay
    // below still run.
    if (a.beginExclusive(true)) {
        const host::SaveBatch batch(ctx.hs); // the switches it registers, together
        searchSwitches(ctx, a, port);
    }
    // Released before the replay, because with several ports each output opens its port's adapter
    // itself.
    ReleaseMultiportAdapter(ctx);
    ReplayPendingOutputs(ctx, port);
}

// Clears the busy flag however the poll ends.
class BusyFlag
{
public:
    explicit BusyFlag(bool &flag) : m_flag(flag) { m_flag = true; }
    ~BusyFlag() { m_flag = false; }
    BusyFlag(const BusyFlag &) = delete;
    BusyFlag &operator=(const BusyFlag &) = delete;

private:
    bool &m_flag;
};

} // namespace

void PollDS9097Switches(PluginContext &ctx, const QString &port)
{
    try {
        if (!ctx.setup.SetupOpen)
            pollPort(ctx, port);
    } catch (const std::exception &e) {
        CountDS9097Error(ctx, port, ErrorDescription(e));
        if (ctx.settings.DebugLog)
            LogMessage(ctx, kDebugSource, QStringLiteral("PollDS9097Switches:"), e);
        // An exception skips the release in pollPort, so it is made up for here. Having caught the
        // error, the tick can go on to its next port.
        ReleaseMultiportAdapter(ctx);
    }
    // A bus with two buttons and one dual switch adds 3 in the searches and 1 here.
    ++ctx.sensors.TransactionCount;
}

void PollDS9097Switches(PluginContext &ctx)
{
    if (ctx.core.ShuttingDown)
        return;
    try {
        if (ctx.core.TraceOn)
            WriteTrace(ctx, QStringLiteral("DS9097 Fast Timer"));
        SensorState &s = ctx.sensors;
        // A copy, so the loop keeps its ports even if the list changes during a poll.
        const QStringList ports = s.DSPortList;
        for (const QString &port : ports) {
            // One flag serves all ports: the first port in the list takes the full poll, and the
            // ones after it get the fast poll unless the flag is set again. It is cleared before
            // the call so that a new refusal is not wiped out.
            if (s.Lockout) {
                LogDebug(ctx, QStringLiteral("DS9097 Normal Cycle invoked by Timer3 due to prior lockout"));
                s.Lockout = false;
                GetDS9097Data(ctx, port);
            } else if (!s.SwitchPollBusy && !OneWireCallWaiting(ctx)) {
                {
                    // The inner block ends the busy state before the adapter is offered to a
                    // waiting call, which therefore waits for one port's poll at most, not the
                    // whole list.
                    BusyFlag busy(s.SwitchPollBusy);
                    PollDS9097Switches(ctx, port);
                }
                ReleaseAdapterIfAsked(ctx);
            }
        }
        if (ctx.core.TraceOn)
            WriteTrace(ctx, QStringLiteral("DS9097 Fast Timer End"));
    } catch (const std::exception &e) {
        // An error that arrives here ends the loop, so the remaining ports wait for the next tick.
        LogMessage(ctx, kLogSource, QStringLiteral("Timer 3"), e);
    }
}
