// Readers of the on/off switch families and the one way a switch state is
// applied to its host device (see switches.h for the rules).

#include "sensors/switches.h"
#include "core/sensortypes.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "core/services/databaseservices.h"
#include "platform/onewire/containers.h"
#include "sensors/errorcounters.h"
#include "sensors/onewirereaders.h"
#include "sensors/readings.h"
#include "sensors/registration.h"
#include "sensors/statusstrings.h"

#include <array>

namespace {

constexpr std::array<int, 8> kBitMask{1, 2, 4, 8, 16, 32, 64, 128};

// The texts of the two library readers.
struct SwitchReader
{
    const char *firstDebug;
    const char *readError;
    const char *otherError;
    const char *lineInfix;
};
constexpr SwitchReader kDS2405Reader{"DS2405 ", " DS2405(1):", " DS2405(2):", " DS2405 line "};
constexpr SwitchReader kDS2406Reader{"Switch ", " DS2406(1):", " DS2406(2):", " DS2406 line "};

// SensorLastState holds slots 0..100, like SensorSeen.
bool &lastState(PluginContext &ctx, int slot)
{
    QList<bool> &states = ctx.sensors.SensorList.SensorLastState;
    if (slot < 0 || slot >= SensorState::BoardSensors)
        throw VbError(VbError::SubscriptOutOfRange);
    if (states.size() < SensorState::BoardSensors)
        states.resize(SensorState::BoardSensors);
    return states[slot];
}

void writeOnOff(PluginContext &ctx, const QString &dc, bool on)
{
    const int status = on ? 2 : 3;
    if (ctx.hs->DeviceStatus(dc) != status) {
        ctx.hs->setdevicestatus(dc, status);
        ctx.hs->SetDeviceLastChange(dc, ctx.now());
    }
    if (const auto text = FormatHTML(ctx, sensortypes::Switch, on ? QStringLiteral("ON") : QStringLiteral("OFF")))
        ctx.hs->SetDeviceString(dc, *text);
}

// The first row of the device decides, even when a later row names a table.
QString transitionTable(const PluginContext &ctx, const QString &dc)
{
    const LoggedSensorTable &rows = ctx.sensors.LoggedSensorList;
    for (qsizetype row = 0; row < rows.SensorDeviceCode.size(); ++row)
        if (rows.SensorDeviceCode[row] == dc)
            return rows.SensorDatabaseField.value(row);
    return QString();
}

// A change of the switch: shown, and its on/off row written here (the
// host's report of the status change writes none).
void writeTransition(PluginContext &ctx, const QString &dc, bool on)
{
    const QString table = transitionTable(ctx, dc);
    const bool logged = !table.isEmpty() && ctx.services.database;
    const int status = on ? 2 : 3;
    if (logged && ctx.hs->DeviceStatus(dc) != status)
        NoteOwnStatusChange(ctx, dc, status);
    writeOnOff(ctx, dc, on);
    if (logged)
        ctx.services.database->Log_Discrete(table, on ? 1 : 0);
}

enum class Writes { Direct, ThroughActivity };

void applyState(PluginContext &ctx, const QString &dc, int slot, bool state, Writes writes)
{
    bool &last = lastState(ctx, slot);
    if (state != last) {
        last = state;
        if (writes == Writes::ThroughActivity) {
            DS2406Activity(ctx, state, dc);
        } else {
            writeTransition(ctx, dc, state);
        }
    }
    if (ctx.hs->isOn(dc) != state)
        writeOnOff(ctx, dc, state);
}

struct ChannelRead
{
    bool level = false;
    bool activity = false;
    bool failed = false;
    QString error; // the first failed step's description
};

// Reads one channel the way the library readers do: each step runs even
// when an earlier one failed, and the first failure is remembered. A chip
// without an activity latch (DS2413) answers that read with UnsupportedError:
// it simply has no activity to report, which is no failed read.
ChannelRead readChannel(PluginContext &ctx, const QString &address, int channel, bool relay, bool withActivity,
                        bool clearActivity)
{
    ChannelRead r;
    auto fail = [&r](const platform::PlatformError &e) {
        if (!r.failed)
            r.error = e.description();
        r.failed = true;
    };
    std::unique_ptr<onewire::OneWireContainer> c;
    onewire::SwitchContainer *sw = nullptr;
    try {
        c = HeldOneWireAdapter(ctx).getDeviceContainer(address);
        sw = &c->getMostSpecificComponent().as<onewire::SwitchContainer>();
    } catch (const platform::PlatformError &e) {
        fail(e);
        return r;
    }
    onewire::DeviceState state;
    try {
        state = c->readDevice();
    } catch (const platform::PlatformError &e) {
        fail(e);
    }
    if (withActivity) {
        try {
            r.activity = sw->getSensedActivity(channel, state);
        } catch (const onewire::UnsupportedError &) {
        } catch (const platform::PlatformError &e) {
            fail(e);
        }
    }
    try {
        r.level = relay ? sw->getLatchState(channel, state) : sw->getLevel(channel, state);
    } catch (const platform::PlatformError &e) {
        fail(e);
    }
    if (clearActivity) {
        try {
            sw->clearActivity();
            c->readDevice();
        } catch (const onewire::UnsupportedError &) {
        } catch (const platform::PlatformError &e) {
            fail(e);
        }
    }
    return r;
}

// DS2405 and DS2406: find the entry, read, apply. The DS2406 clears the
// activity latches of both channels in its call for channel 1.
bool readSwitch(PluginContext &ctx, const SwitchReader &rd, const QString &address, const QString &port, int channel,
                bool twoChannel)
{
    int step = 1;
    try {
        const QString dc = FindDevice(ctx, address, sensortypes::Switch, port, channel).toUpper();
        LogDebug(ctx, QLatin1String(rd.firstDebug) + address + QStringLiteral(" Device = ") + dc);
        if (dc.isEmpty())
            return false;
        const int slot = ctx.sensors.SensorIndex;
        const bool inverted = ctx.sensors.MatchInverted;
        step = 2;
        const ChannelRead r = readChannel(ctx, address, channel, ctx.sensors.MatchIsRelay, twoChannel,
                                          twoChannel && channel == 1);
        if (r.failed) {
            CountSensorError(ctx, address, r.error);
            LogDebug(ctx, QLatin1String(rd.readError));
            return true;
        }
        step = 3;
        ctx.sensors.EchoLine += QStringLiteral(" State=") + BoolText(r.level);
        const bool level = inverted ? !r.level : r.level;
        step = 5;
        // A pulse between two reads (the activity latch set, the level back
        // where it was; a loop running late sees one of every change that
        // came quicker than its reads) is two changes: the one away and the
        // one back, each with its row, so no value is stored twice in a row.
        if (twoChannel && r.activity && level == lastState(ctx, slot)) {
            DS2406Activity(ctx, !level, dc);
            DS2406Activity(ctx, level, dc);
        }
        step = 6;
        applyState(ctx, dc, slot, level, twoChannel ? Writes::ThroughActivity : Writes::Direct);
    } catch (const std::exception &e) {
        CountSensorError(ctx, address, ErrorDescription(e) + QLatin1String(rd.lineInfix) + QString::number(step));
        if (ctx.settings.DebugLog)
            LogMessage(ctx, kDebugSource, QLatin1String(rd.otherError), e, step);
    }
    return false;
}

} // namespace

onewire::DSPortAdapter &HeldOneWireAdapter(PluginContext &ctx)
{
    if (!ctx.sensors.OneWireAdapter)
        throw VbError(VbError::ObjectNotSet);
    return *ctx.sensors.OneWireAdapter;
}

void ReleaseMultiportAdapter(PluginContext &ctx)
{
    SensorState &s = ctx.sensors;
    if (!s.Multiports || !s.OneWireAdapter)
        return;
    try {
        s.OneWireAdapter->endExclusive();
    } catch (const platform::PlatformError &) {
        // The adapter is let go all the same.
    }
    s.OneWireAdapter.reset();
}

int SwitchChannelBit(int channel)
{
    if (channel < 0 || channel >= int(kBitMask.size()))
        throw VbError(VbError::SubscriptOutOfRange);
    return kBitMask[size_t(channel)];
}

bool DS2405(PluginContext &ctx, const QString &address, const QString &port)
{
    return readSwitch(ctx, kDS2405Reader, address, port, 0, false);
}

bool DS2406(PluginContext &ctx, const QString &address, const QString &port, int channel)
{
    return readSwitch(ctx, kDS2406Reader, address, port, channel, true);
}

bool ReadDS2408(PluginContext &ctx, const QString &address, const QString &port, int channel, int pioByte)
{
    try {
        const QString dc = FindDevice(ctx, address, channel < 4 ? sensortypes::Switch : sensortypes::Relay, port, channel).toUpper();
        const int slot = ctx.sensors.SensorIndex;
        const bool inverted = ctx.sensors.MatchInverted;
        LogDebug(ctx, QStringLiteral("ReadDS2408 Channel=%1, FullValue=%2, DC=%3, SensorIndex=%4")
                           .arg(channel).arg(pioByte).arg(dc).arg(slot));
        if (dc.isEmpty())
            return false;
        bool level = (pioByte & SwitchChannelBit(channel)) != 0;
        if (auto it = ctx.sensors.DS2408Dictionary.find(address); it != ctx.sensors.DS2408Dictionary.end())
            it->value = qint16(pioByte);
        else
            LogDebug(ctx, QStringLiteral("DS2408 ") + address + QStringLiteral(" not in DS2408 dictionary"));
        ctx.sensors.EchoLine += QStringLiteral(" State=") + BoolText(level);
        if (inverted)
            level = !level;
        UpdateDiscreteStatus(ctx, dc, slot, level);
    } catch (const std::exception &e) {
        if (ctx.settings.DebugLog)
            LogMessage(ctx, kDebugSource, QStringLiteral(" DS2408(2):"), e);
    }
    return false;
}

void UpdateDiscreteStatus(PluginContext &ctx, const QString &deviceCode, int slot, bool newState)
{
    try {
        if (ctx.settings.DebugLog) {
            LogMessage(ctx, kDebugSource,
                       QStringLiteral("UpdateDiscreteStatus SensorIndex=%1, LastValue=%2, NewValue=%3, HSDC %4=%5")
                           .arg(slot)
                           .arg(BoolText(lastState(ctx, slot)), BoolText(newState), deviceCode)
                           .arg(ctx.hs->DeviceStatus(deviceCode)));
        }
        applyState(ctx, deviceCode, slot, newState, Writes::Direct);
    } catch (const std::exception &e) {
        LogMessage(ctx, kDebugSource, QStringLiteral("UpdateDiscreteStatus"), e);
    }
}

void DS2406Activity(PluginContext &ctx, bool state, const QString &deviceCode)
{
    try {
        writeTransition(ctx, deviceCode, state);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("DS2406Activity"), e);
    }
}
