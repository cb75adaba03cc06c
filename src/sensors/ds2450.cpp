// DS2450 (family 20): a four-channel A/D converter. Each channel is shown
// as a voltage, a humidity or a barometer, by the first of those entries
// that has a device; all four channels together read a wind vane
// (windvane.h), evaluated on every reading whatever the channels show.
//
// A channel whose conversion failed shows nothing, and the vane is only
// evaluated when all four channels were read: a 0 V channel would match no
// compass point and turn the vane to north.

#include "sensors/onewirereaders.h"
#include "core/sensortypes.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "sensors/calibration.h"
#include "sensors/errorcounters.h"
#include "sensors/protectedread.h"
#include "sensors/registration.h"
#include "sensors/sensorlocal.h"
#include "sensors/statusstrings.h"
#include "sensors/windvane.h"
#include "sensors/readings.h"

#include <array>

using onewire::ADContainer;
using sensorlocal::NumberOf;

namespace {

constexpr int kChannels = 4;
// 8 bits on the 5.12 V range: the vane's levels are far apart.
constexpr double kResolution = 8;
constexpr double kRange = 5.12;

using Voltages = std::array<std::optional<float>, kChannels>;

// Humidity sensor output: 0.8031 V at 0 %, 29.5 mV per percent.
constexpr float kHumidityOffset = 0.8031f;
constexpr float kHumiditySlope = 0.0295f;

void setUp(PluginContext &ctx, const QString &address, ProtectedRead &block, OpenDevice &dev)
{
    dev.openAndRead(ctx, address, block);
    for (int n = 0; n < kChannels; ++n)
        block.run([&] { dev.as<ADContainer>().setADResolution(n, kResolution, dev.state()); });
    for (int n = 0; n < kChannels; ++n)
        block.run([&] { dev.as<ADContainer>().setADRange(n, kRange, dev.state()); });
    block.run([&] { dev.device().writeDevice(dev.state()); });
}

std::optional<float> convert(ProtectedRead &block, OpenDevice &dev, int n)
{
    block.run([&] { dev.as<ADContainer>().doADConvert(n, dev.state()); });
    return block.value<float>([&] { return dev.as<ADContainer>().getADVoltage(n, dev.state()); });
}

void showVoltage(PluginContext &ctx, const QString &dc, float v)
{
    ShowReading(ctx, dc, 20, NumberText(RoundHalfEven(v, 2)), CLng(double(RoundHalfEven(v * 100.0f, 0))));
}

void showHumidity(PluginContext &ctx, const QString &dc, float v)
{
    float h = RoundHalfEven((v - kHumidityOffset) / kHumiditySlope, 0);
    const auto calibrated = Calibrate(ctx, dc, NumberText(h), 6);
    if (!calibrated)
        return;
    h = RoundHalfEven(float(NumberOf(ctx, *calibrated)), 0);
    if (h > 100)
        h = 100;
    ShowReading(ctx, dc, 6, NumberText(h), CLng(double(h)));
}

// The channel has no trend entry of its own unless the user made one (key
// ending "K" and the channel digit); none is registered for it.
void showBarometer(PluginContext &ctx, const QString &address, const QString &port, int n, const QString &dc,
                   float v)
{
    const QString trend =
        SensorExists(ctx, address, 9, port, n) ? FindDevice(ctx, address, 9, port, n) : QString();
    const float b = v * ctx.settings.barocalibrationslope + ctx.settings.barocalibrationoffset;
    const auto text = ComputeBarometer(ctx, trend, NumberText(b), ctx.settings.DSSampleInterval);
    if (!text)
        return;
    const auto value = HundredthsValue(NumberOf(ctx, MakeNumber(ctx, *text)));
    if (!value)
        throw VbError(VbError::Overflow);
    ShowReading(ctx, dc, 8, *text, *value);
}

// What a channel shows, in order of preference. An unknown channel gets a
// voltage entry; humidity and barometer are the user's choice, made by
// keeping the voltage entry without a device and adding one of theirs.
// They are never registered here: that would give every channel whose
// voltage device was cleared a new humidity device, and no channel could
// ever reach the barometer.
constexpr std::array<int, 3> kChannelTypes{20, 6, 8};

QString channelDevice(PluginContext &ctx, const QString &address, const QString &port, int type, int n)
{
    if (type != 20 && !SensorExists(ctx, address, type, port, n))
        return QString();
    return FindDevice(ctx, address, type, port, n);
}

void showChannel(PluginContext &ctx, const QString &address, const QString &port, int n,
                 const std::optional<float> &v)
{
    for (int type : kChannelTypes) {
        const QString dc = channelDevice(ctx, address, port, type, n);
        if (dc.isEmpty())
            continue;
        if (!v)
            return;
        if (type == 20)
            showVoltage(ctx, dc, *v);
        else if (type == 6)
            showHumidity(ctx, dc, *v);
        else
            showBarometer(ctx, address, port, n, dc, *v);
        ctx.sensors.EchoLine += QLatin1Char(' ') + NumberText(RoundHalfEven(*v, 2));
        return;
    }
}

void showVane(PluginContext &ctx, const QString &dc, const Voltages &v)
{
    std::array<float, kChannels> volts{};
    for (size_t c = 0; c < volts.size(); ++c) {
        if (!v[c])
            return;
        volts[c] = *v[c];
    }
    const int position = VanePosition(volts);
    if (position == VaneNoMatch && ctx.settings.usePreviousOnBadReadings)
        return;
    const int index = VaneCompassIndex(position, ctx.settings.ReverseWind, ctx.settings.NorthDirection);
    const double degrees = RoundHalfEven(index * 22.5, 0);
    const auto calibrated = Calibrate(ctx, dc, NumberText(degrees), sensortypes::WindDirection);
    if (!calibrated)
        return;
    const qint32 value = CLng(RoundHalfEven(NumberOf(ctx, *calibrated), 0));
    NoteReading(ctx, dc);
    if (ctx.hs->DeviceValue(dc) != value) {
        ctx.hs->SetDeviceValue(dc, value);
        ctx.hs->SetDeviceLastChange(dc, ctx.now());
    }
    // The name is written on every reading, changed or not.
    const auto status = ReaderStatusText(ctx, sensortypes::WindDirection, QLatin1String(VaneCompassName(index)));
    if (status)
        ctx.hs->SetDeviceString(dc, *status);
}

} // namespace

bool DS2450(PluginContext &ctx, const QString &address, const QString &port)
{
    try {
        const QString direction = FindDevice(ctx, address, sensortypes::WindDirection, port, 0);
        if (direction.isEmpty())
            return false;
        ProtectedRead block(ctx, address);
        OpenDevice dev;
        setUp(ctx, address, block, dev);
        ctx.sensors.EchoLine += QStringLiteral(" Voltage=");
        Voltages v;
        for (int n = 0; n < kChannels; ++n) {
            v[size_t(n)] = convert(block, dev, n);
            showChannel(ctx, address, port, n, v[size_t(n)]);
        }
        const bool result = block.report(QStringLiteral(" DS2450(1):"));
        showVane(ctx, direction, v);
        return result;
    } catch (const std::exception &e) {
        CountSensorError(ctx, address, ErrorDescription(e));
        if (ctx.settings.DebugLog)
            LogMessage(ctx, QLatin1String(kDebugSource), QStringLiteral(" DS2450:"));
        return true;
    }
}
