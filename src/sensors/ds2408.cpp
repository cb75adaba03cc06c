// The 8-channel switch: its records, its channel byte, its raw count, and
// the full poll's choice between eight channels and a wind vane.

#include "sensors/ds2408.h"
#include "core/sensortypes.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "platform/onewire/containers.h"
#include "sensors/calibration.h"
#include "sensors/errorcounters.h"
#include "sensors/onewirereaders.h"
#include "sensors/registration.h"
#include "sensors/statusstrings.h"
#include "sensors/switches.h"

namespace {

constexpr int kChannels = 8;
// Degrees per count of the vane's 8-bit code.
constexpr double kDegreesPerCount = 1.40625;

// The channel digit of a key (character 18), 0 when the key has none.
int channelOfKey(const QString &key)
{
    // A key is the 16-character device address, then a letter, then the channel digit. The size
    // test keeps a shorter key from being read past its end.
    return key.size() > 17 ? int(Val(key.mid(17, 1))) : 0;
}

// An opened switch with one snapshot of its state. sw points into what container owns, so it is
// valid only as long as the container lives; moving the struct keeps it valid because the
// container itself stays where it is.
struct OpenSwitch
{
    std::unique_ptr<onewire::OneWireContainer> container;
    onewire::SwitchContainer *sw = nullptr;
    onewire::DeviceState state;
};

// The device is read once here, and callers take every channel from that state, so the bits of one
// result belong to the same moment. Exceptions pass through to the caller, which turns them into
// an empty result.
OpenSwitch openSwitch(PluginContext &ctx, const QString &address)
{
    OpenSwitch o;
    o.container = HeldOneWireAdapter(ctx).getDeviceContainer(address);
    o.sw = &o.container->getMostSpecificComponent().as<onewire::SwitchContainer>();
    o.state = o.container->readDevice();
    return o;
}

// The vane: the count against north, calibrated by an entry keyed by the
// address itself, shown to the nearest 10 degrees (360 as 0), then through
// the device's own calibration. A count that could not be read is a failed
// read, never a direction.
bool readVane(PluginContext &ctx, const QString &address, const QString &port)
{
    // The return value tells of failure: true for a failed read or conversion, false when the
    // direction was shown or no device code was found.
    const QString dc = FindDevice(ctx, address, sensortypes::WindDirection, port, 0);
    if (dc.isEmpty())
        return false;
    QString error;
    const std::optional<int> raw = ReadDS2408Count(ctx, address, &error);
    if (!raw) {
        CountSensorError(ctx, address, error);
        return true;
    }
    // Turning the vane's zero to north can go below 0, so the count is wrapped into 0..255. Raw 10
    // with north at 20 gives -10, then 246, which is 345.9375 degrees and is shown as 350. The
    // mask also folds offsets beyond one turn: -300 becomes -44 and then 212.
    int count = *raw - ctx.settings.NorthDirection;
    if (count < 0)
        count = ((count + 256) % 256) & 0xFF;
    const std::optional<QString> calibrated = Calibrate(ctx, address, NumberText(count * kDegreesPerCount), 0);
    if (!calibrated)
        return true;
    const float angle = float(Val(*calibrated));
    QString text = NumberText((CLng(double(angle) * 0.1) * 10) % 360);
    LogDebug(ctx, QStringLiteral("DS2408 Wind Direction Count=%1,nWindAngle=%2,sWindAngle=%3")
                       .arg(count)
                       .arg(NumberText(angle), text));
    if (ctx.sensors.CalibrationTable.CalibrationCount > 0) {
        const std::optional<QString> own = Calibrate(ctx, dc, text, sensortypes::WindDirection);
        if (!own)
            return true;
        text = NumberText(CLng(Val(*own)));
    }
    const qint32 n = CLng(Val(text));
    // The value and its change time are written only when the direction differs, so the last
    // change marks a real change; the text below is written at every successful read.
    if (n != ctx.hs->DeviceValue(dc)) {
        ctx.hs->SetDeviceValue(dc, n);
        ctx.hs->SetDeviceLastChange(dc, ctx.now());
    }
    if (ctx.settings.UseHTML) {
        const std::optional<QString> html = FormatHTML(ctx, sensortypes::WindDirection, text);
        if (!html)
            return true;
        text = *html;
    }
    ctx.hs->SetDeviceString(dc, text);
    return false;
}

} // namespace

// Gives each switch address among the registered keys a record in DS2408Dictionary. Records
// already there are kept as they are, so the routine can run again after sensors were added.
void SetDS2408SwitchMask(PluginContext &ctx)
{
    int channel = 0;
    try {
        const QStringList &keys = ctx.sensors.SensorList.SerialNumber;
        LogDebug(ctx, QStringLiteral("SetDS2408SwitchMask SensorCount = ") + QString::number(keys.size()));
        QList<bool> handled(keys.size(), false);
        for (qsizetype slot = 0; slot < keys.size(); ++slot) {
            const QString &key = keys[slot];
            // Characters 15 and 16 of the key, the end of the address, hold the family code; 29 is
            // the DS2408.
            if (handled[slot] || key.mid(14, 2) != QLatin1String("29"))
                continue;
            LogDebug(ctx, QStringLiteral("SetDS2408SwitchMask for SerialNumber ") + key);
            const QString letter = key.mid(16, 1);
            if (letter != QLatin1String("S") && letter != QLatin1String("Y"))
                continue;
            channel = channelOfKey(key);
            const QString address = key.left(16);
            if (!ctx.sensors.DS2408Dictionary.contains(address)) {
                LogDebug(ctx, QStringLiteral("SetDS2408SwitchMask Dictionary.Add=") + address);
                ctx.sensors.DS2408Dictionary.insert(address, DS2408{});
            }
            // One record serves all channels of an address, so its remaining keys are skipped. A
            // key with another letter leaves the loop body before this point and does not hide a
            // later S or Y key of the same address.
            for (qsizetype later = slot; later < keys.size(); ++later)
                if (keys[later].left(16) == address)
                    handled[later] = true;
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("SetDS2408SwitchMask Channel ") + QString::number(channel), e);
    }
}

// Builds the byte from the registered keys of the address only: a channel without a key stays 0,
// and an address without keys yields 0, not an empty result. A Y key takes the output latch, the
// others the sensed level.
std::optional<int> ReadDS2408Byte(PluginContext &ctx, const QString &address, QString *error)
{
    int channel = 0;
    QString key;
    try {
        OpenSwitch o = openSwitch(ctx, address);
        int byte = 0;
        const QStringList &keys = ctx.sensors.SensorList.SerialNumber;
        const QString wanted = address.toUpper();
        for (const QString &k : keys) {
            if (k.left(16).toUpper() != wanted)
                continue;
            key = k;
            channel = channelOfKey(k);
            const bool on = k.mid(16, 1).toUpper() == QLatin1String("Y") ? o.sw->getLatchState(channel, o.state)
                                                                         : o.sw->getLevel(channel, o.state);
            if (on)
                byte |= SwitchChannelBit(channel);
            LogDebug(ctx, QStringLiteral("GetDS2408 Sensor=%1, Bit=%2, Value=%3").arg(k).arg(channel).arg(int(on)));
        }
        LogDebug(ctx, QStringLiteral("GetDS2408 ") + address + QLatin1Char('=') + ByteToHex(byte));
        return byte;
    } catch (const std::exception &e) {
        // key is still empty when opening or reading the device failed, so the text names a key
        // only once a channel was being worked on.
        QString text = QStringLiteral("GetDS2408 iBit=") + QString::number(channel);
        if (!key.isEmpty())
            text += QStringLiteral(", SerialNumber=") + key;
        LogMessage(ctx, kLogSource, text, e);
        if (error)
            *error = ErrorDescription(e);
        return std::nullopt;
    }
}

int GetDS2408(PluginContext &ctx, const QString &address)
{
    // A failed read becomes 0 here and looks like eight channels off; a caller that must tell them
    // apart needs ReadDS2408Byte.
    return ReadDS2408Byte(ctx, address).value_or(0);
}

std::optional<int> ReadDS2408Count(PluginContext &ctx, const QString &address, QString *error)
{
    try {
        OpenSwitch o = openSwitch(ctx, address);
        int count = 0;
        // Channel 7 comes first and each step doubles the count, so channel 0 ends as the lowest
        // bit: channels 0 and 6 high give 64 + 1 = 65.
        for (int channel = kChannels - 1; channel >= 0; --channel)
            count = count * 2 + (o.sw->getLevel(channel, o.state) ? 1 : 0);
        // The levels are already taken from the earlier state. The second read lets the clearing
        // of the activity latches take effect; its state is not used, but an error in it still
        // fails the whole count.
        o.sw->clearActivity();
        o.container->readDevice();
        return count;
    } catch (const std::exception &e) {
        if (ctx.settings.DebugLog)
            LogMessage(ctx, kDebugSource, QStringLiteral(" DS2408Hex"), e);
        if (error)
            *error = ErrorDescription(e);
        return std::nullopt;
    }
}

int DS2408Hex(PluginContext &ctx, const QString &address)
{
    // Counts lie in 0..255, so -1 cannot be mistaken for one.
    return ReadDS2408Count(ctx, address).value_or(-1);
}

bool ReadDS2408Channels(PluginContext &ctx, const QString &address, const QString &port)
{
    QString error;
    const std::optional<int> byte = ReadDS2408Byte(ctx, address, &error);
    if (!byte) {
        CountSensorError(ctx, address, error);
        return true;
    }
    bool failed = false;
    // The call stands before the "||" so that a failed channel does not keep the later ones from
    // being handled. All eight share the byte read above.
    for (int channel = 0; channel < kChannels; ++channel)
        failed = ReadDS2408(ctx, address, port, channel, *byte) || failed;
    return failed;
}

bool DS2408Options(PluginContext &ctx, const QString &address, const QString &port)
{
    try {
        // A wind direction sensor registered at this address makes the device a vane; its eight
        // inputs are then one code and are not shown as channels.
        if (SensorExists(ctx, address, sensortypes::WindDirection, port, 0))
            return readVane(ctx, address, port);
        return ReadDS2408Channels(ctx, address, port);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("DS2408Options"), e);
        return true;
    }
}
