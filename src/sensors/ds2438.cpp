// DS2438 (family 26): a battery monitor with a thermometer and three A/D
// inputs, used as a barometer or a humidity sensor. Its entries give it
// roles: the temperature (the address alone), one barometer-or-humidity
// role ("B" or "H", whichever entry comes later), the barometer trend ("K")
// and the voltages of inputs 0, 1 and 2 ("V", "V1", "V2"). A device without
// entries is registered as a barometer with its trend, temperature and
// three voltages.
//
// Input 1 carries the barometer's or the humidity sensor's output; the
// humidity itself comes from the library, which works it out from the
// inputs and the temperature. An A/D reading that failed writes nothing:
// 0 V is no pressure and no humidity.

#include "sensors/onewirereaders.h"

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

#include <array>

using onewire::ADContainer;
using onewire::HumidityContainer;
using onewire::TemperatureContainer;
using sensorlocal::NumberOf;

namespace {

enum Role { Temperature, BaroHumidity, Trend, Volt0, Volt1, Volt2, RoleCount };

struct Roles
{
    std::array<QString, RoleCount> code;
    bool barometer = false; // the BaroHumidity role reads a barometer
    int temperatureSlot = -1;
};

// Roles by the last character of a longer key. For the "B"/"H" role the
// letter also says what it reads.
struct RoleEnding
{
    char ending;
    Role role;
    bool barometer;
};

constexpr std::array<RoleEnding, 6> kEndings{{
    {'H', BaroHumidity, false}, {'B', BaroHumidity, true}, {'K', Trend, false},
    {'V', Volt0, false},        {'1', Volt1, false},       {'2', Volt2, false},
}};

// The entries of a device seen for the first time, in registration order.
struct NewEntry
{
    int sensorType;
    Role role;
    int channel;
};

constexpr std::array<NewEntry, 6> kNewEntries{{
    {8, BaroHumidity, 0}, {9, Trend, 0}, {0, Temperature, 0}, {20, Volt0, 0}, {20, Volt1, 1}, {20, Volt2, 2},
}};

constexpr int kBaroInput = 1;

Roles registerNew(PluginContext &ctx, const QString &address, const QString &port)
{
    Roles r;
    r.barometer = true;
    for (const NewEntry &e : kNewEntries) {
        r.code[e.role] = FindDevice(ctx, address, e.sensorType, port, e.channel);
        if (e.role == Temperature)
            r.temperatureSlot = ctx.sensors.SensorIndex;
    }
    return r;
}

Roles rolesOf(PluginContext &ctx, const QString &address, const QString &port)
{
    const QList<int> entries = FindDeviceIndex(ctx, address);
    if (entries.isEmpty())
        return registerNew(ctx, address, port);
    Roles r;
    SensorTable &t = ctx.sensors.SensorList;
    const QString tag = GetAdapterTag(ctx);
    for (int slot : entries) {
        t.SensorT05ID[slot] = tag;
        t.SensorPort[slot] = port;
        const QString &key = t.SerialNumber[slot];
        if (key.size() == 16) {
            r.code[Temperature] = t.SerialDeviceCode[slot];
            r.temperatureSlot = slot;
            continue;
        }
        const QChar last = key.back().toUpper();
        for (const RoleEnding &e : kEndings) {
            if (last != QLatin1Char(e.ending))
                continue;
            r.code[e.role] = t.SerialDeviceCode[slot];
            if (e.role == BaroHumidity)
                r.barometer = e.barometer;
        }
    }
    return r;
}

void readBarometer(PluginContext &ctx, const Roles &r, ProtectedRead &block, OpenDevice &dev)
{
    block.run([&] { dev.as<ADContainer>().doADConvert(kBaroInput, dev.state()); });
    const auto volts = block.value<float>([&] { return dev.as<ADContainer>().getADVoltage(kBaroInput, dev.state()); });
    if (!volts)
        return;
    const float b = *volts * ctx.settings.barocalibrationslope + ctx.settings.barocalibrationoffset;
    const auto text = ComputeBarometer(ctx, r.code[Trend], NumberText(b), ctx.settings.DSSampleInterval);
    if (!text)
        return;
    const auto value = HundredthsValue(NumberOf(ctx, MakeNumber(ctx, *text)));
    if (!value)
        throw VbError(VbError::Overflow);
    ShowReading(ctx, r.code[BaroHumidity], 8, *text, *value);
}

// The humidity shown (0 when none was read).
float readHumidity(PluginContext &ctx, const Roles &r, ProtectedRead &block, OpenDevice &dev)
{
    block.run([&] { dev.as<HumidityContainer>().doHumidityConvert(dev.state()); });
    const auto raw = block.value<float>([&] { return dev.as<HumidityContainer>().getHumidity(dev.state()); });
    if (!raw)
        return 0;
    float h = RoundHalfEven(*raw, 0);
    // The sensor reports exactly 35 when it is not really reading.
    if (h == 35 && !ctx.settings.IncludeHumidity35)
        return h;
    const auto calibrated = Calibrate(ctx, r.code[BaroHumidity], NumberText(h), 6);
    if (!calibrated)
        return h;
    h = RoundHalfEven(float(NumberOf(ctx, *calibrated)), 0);
    ShowReading(ctx, r.code[BaroHumidity], 6, NumberText(h), CLng(double(h)));
    return h;
}

// Resolution r of the entry counts from the finest: 0 the last of the
// device's list, 1 the one before it.
void applyResolution(PluginContext &ctx, const QString &address, int slot, ProtectedRead &block, OpenDevice &dev)
{
    bool selectable = false;
    block.run([&] { selectable = dev.as<TemperatureContainer>().hasSelectableTemperatureResolution(); });
    if (!selectable)
        return;
    QList<double> list;
    if (!block.run([&] { list = dev.as<TemperatureContainer>().getTemperatureResolutions(); }))
        return;
    const qsizetype highest = list.size() - 1;
    const int r = slot >= 0 && slot < ctx.sensors.SensorList.SensorResolution.size()
                      ? ctx.sensors.SensorList.SensorResolution[slot]
                      : 0;
    if (r < 0 || r > highest) {
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Invalid resolution setting of %1 for sensor %2, max index can be %3")
                       .arg(r).arg(address).arg(highest));
        return;
    }
    block.run([&] { dev.as<TemperatureContainer>().setTemperatureResolution(list[highest - r], dev.state()); });
    block.run([&] { dev.device().writeDevice(dev.state()); });
}

// The temperature in the display unit after calibration. A failed read
// counts as 0 degrees Celsius, as the thermometers do.
float readTemperature(PluginContext &ctx, const QString &address, const Roles &r, ProtectedRead &block,
                      OpenDevice &dev)
{
    applyResolution(ctx, address, r.temperatureSlot, block, dev);
    block.run([&] { dev.as<TemperatureContainer>().doTemperatureConvert(dev.state()); });
    float t = block.value<float>([&] { return dev.as<TemperatureContainer>().getTemperature(dev.state()); })
                  .value_or(0.0f);
    if (!ctx.settings.metricTemp)
        t = t * 1.8f + 32;
    const auto calibrated = Calibrate(ctx, r.code[Temperature], NumberText(t), 0);
    if (!calibrated)
        return t;
    t = float(NumberOf(ctx, *calibrated));
    const float shown = RoundHalfEven(t, int(ctx.settings.SignificantDigits));
    ShowReading(ctx, r.code[Temperature], 0, NumberText(shown), CLng(double(RoundHalfEven(t, 0))));
    return t;
}

void readVoltages(PluginContext &ctx, const QString &address, const Roles &r, ProtectedRead &block,
                  OpenDevice &dev)
{
    for (int k = 0; k < 3; ++k) {
        const QString &dc = r.code[Volt0 + k];
        if (dc.isEmpty())
            continue;
        if (!dev.tried())
            dev.openAndRead(ctx, address, block);
        block.run([&] { dev.as<ADContainer>().doADConvert(k, dev.state()); });
        const auto v = block.value<float>([&] { return dev.as<ADContainer>().getADVoltage(k, dev.state()); });
        if (!v)
            continue;
        const float shown = RoundHalfEven(*v, 2);
        ctx.sensors.EchoLine += QLatin1Char(' ') + NumberText(shown);
        ShowReading(ctx, dc, 20, NumberText(shown), CLng(double(RoundHalfEven(*v * 100.0f, 0))));
    }
}

} // namespace

bool DS2438(PluginContext &ctx, const QString &address, const QString &port)
{
    bool result = false;
    try {
        const Roles r = rolesOf(ctx, address, port);
        ProtectedRead block(ctx, address);
        OpenDevice dev;
        float t = 0;
        float h = 0;
        if (!r.code[BaroHumidity].isEmpty()) {
            dev.openAndRead(ctx, address, block);
            if (r.barometer)
                readBarometer(ctx, r, block, dev);
            else
                h = readHumidity(ctx, r, block, dev);
        }
        if (!r.code[Temperature].isEmpty()) {
            dev.openAndRead(ctx, address, block);
            t = readTemperature(ctx, address, r, block, dev);
        }
        result = block.report(QStringLiteral(" DS2438(1):"));
        ctx.sensors.EchoLine += QStringLiteral(" Temperature=") + NumberText(t) + QStringLiteral(" Humidity=")
                                + NumberText(h) + QStringLiteral(" Voltage=");
        readVoltages(ctx, address, r, block, dev);
        result = block.report(QStringLiteral(" DS2438(2):")) || result;
        return result;
    } catch (const std::exception &e) {
        CountSensorError(ctx, address, ErrorDescription(e));
        if (ctx.settings.DebugLog)
            LogMessage(ctx, QLatin1String(kDebugSource), QStringLiteral(" DS2438(3):"));
        return result;
    }
}
