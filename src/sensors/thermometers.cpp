// The digital thermometers DS18B20, DS1822 and DS1920 (also DS1820): one
// reading per call at the sensor's resolution, shown in its host device.
//
// Contract, shared by the three (they differ only in the table below):
// - The sensor is looked up (registered when new) by FindDevice; an unknown
//   sensor while the setup window is open is left alone (result false).
// - SensorResolution 1 selects the low resolution, anything else the high.
// - A read that failed shows nothing: the device keeps its value, string
//   and last-change time, the error is counted against the sensor and the
//   result is true, so the bus cycle reads it once more. A made-up 0 degrees
//   would otherwise be shown, logged and handed to the triggers.
// - 85 to 86 degrees Celsius is the chips' power-on value, not a
//   temperature: with usePreviousOnBadReadings nothing is written, else the
//   device shows 0 (value and string, no last-change time).
// - Otherwise the reading goes to the display unit, is calibrated and
//   rounded to SignificantDigits; the device is written (value = whole
//   degrees, string, last change) only when its string changes.

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "platform/onewire/containers.h"
#include "sensors/calibration.h"
#include "sensors/errorcounters.h"
#include "sensors/onewirereaders.h"
#include "sensors/registration.h"
#include "sensors/statusstrings.h"
#include "sensors/readings.h"

#include <optional>

using onewire::TemperatureContainer;

namespace {

struct ThermometerModel
{
    double lowResolution;
    double highResolution;
    const char *readErrorLabel;  // debug line after a failed read
    const char *otherErrorLabel; // debug line after any other error
    const char *errorInfix;      // between the error text and its step
};

constexpr ThermometerModel kDS18B20{TemperatureContainer::RESOLUTION_9_BIT, TemperatureContainer::RESOLUTION_12_BIT,
                                    " DS18B20(1):", " DS18B20(2):", " DS18B20 line "};
constexpr ThermometerModel kDS1920{TemperatureContainer::RESOLUTION_NORMAL, TemperatureContainer::RESOLUTION_MAXIMUM,
                                   " DS1920(1):", " DS1920(2):", " DS1920 line "};
constexpr ThermometerModel kDS1822{TemperatureContainer::RESOLUTION_9_BIT, TemperatureContainer::RESOLUTION_12_BIT,
                                   " DS1822(1):", " DS1822(2):", " DS1822 line "};

constexpr float kPowerOnLow = 85.0f;
constexpr float kPowerOnHigh = 86.0f;

struct Reading
{
    std::optional<float> celsius; // empty when any step failed
    QString failure;              // the first failure's description
};

// The library steps of one reading. Each step runs even when an earlier one
// failed (the later ones then usually fail too); the first failure is kept.
Reading takeReading(PluginContext &ctx, const ThermometerModel &model, const QString &address, int slot)
{
    Reading r;
    auto attempt = [&r](auto &&step) {
        try {
            step();
            return true;
        } catch (const std::exception &e) {
            if (r.failure.isEmpty())
                r.failure = ErrorDescription(e);
            return false;
        }
    };
    std::unique_ptr<onewire::OneWireContainer> device;
    TemperatureContainer *thermometer = nullptr;
    onewire::DeviceState state;
    bool ok = attempt([&] {
        if (!ctx.sensors.OneWireAdapter)
            throw platform::OneWireError(QStringLiteral("no 1-Wire adapter is open"));
        device = ctx.sensors.OneWireAdapter->getDeviceContainer(address);
        thermometer = &device->getMostSpecificComponent().as<TemperatureContainer>();
    });
    auto onDevice = [&](auto &&step) {
        return attempt([&] {
            if (!thermometer)
                throw platform::OneWireError(QStringLiteral("no thermometer at ") + address);
            step();
        });
    };
    ok = onDevice([&] { state = device->getMostSpecificComponent().readDevice(); }) && ok;
    const QList<qint16> &resolutions = ctx.sensors.SensorList.SensorResolution;
    const bool low = slot >= 0 && slot < resolutions.size() && resolutions[slot] == 1;
    ok = onDevice([&] {
        thermometer->setTemperatureResolution(low ? model.lowResolution : model.highResolution, state);
    }) && ok;
    ok = onDevice([&] { thermometer->doTemperatureConvert(state); }) && ok;
    float celsius = 0;
    ok = onDevice([&] { celsius = float(thermometer->getTemperature(state)); }) && ok;
    if (ok)
        r.celsius = celsius;
    return r;
}

void showPowerOnReading(PluginContext &ctx, const QString &dc)
{
    if (ctx.settings.usePreviousOnBadReadings)
        return;
    if (ctx.hs->DeviceValue(dc) != 0)
        ctx.hs->SetDeviceValue(dc, 0);
    std::optional<QString> text = QStringLiteral("0");
    if (ctx.settings.UseHTML)
        text = FormatHTML(ctx, 0, *text);
    if (!text)
        throw VbError(VbError::InvalidCall, QStringLiteral("no status text for 0"));
    ctx.hs->SetDeviceString(dc, *text);
}

// Display unit, calibration, rounding; written when the string changed.
void showReading(PluginContext &ctx, const QString &dc, float celsius, int &step)
{
    step = 10;
    float reading = ctx.settings.metricTemp ? celsius : CSng(double(celsius) * 1.8 + 32);
    if (ctx.sensors.CalibrationTable.CalibrationCount > 0) {
        step = 11;
        const std::optional<QString> calibrated = Calibrate(ctx, dc, NumberText(reading), 0);
        if (!calibrated)
            throw VbError(VbError::InvalidCall, QStringLiteral("calibration failed"));
        reading = CSng(*calibrated);
    }
    step = 12;
    const QString shown = NumberText(RoundHalfEven(reading, int(ctx.settings.SignificantDigits)));
    const std::optional<QString> status = ctx.settings.UseHTML ? FormatHTML(ctx, 0, shown) : shown;
    if (!status)
        throw VbError(VbError::InvalidCall, QStringLiteral("no status text for ") + shown);
    step = 13;
    NoteReading(ctx, dc);
    if (ctx.hs->DeviceString(dc) == *status)
        return;
    ctx.hs->SetDeviceValue(dc, CLng(double(RoundHalfEven(reading, 0))));
    ctx.hs->SetDeviceString(dc, *status);
    ctx.hs->SetDeviceLastChange(dc, ctx.now());
}

bool readThermometer(PluginContext &ctx, const ThermometerModel &model, const QString &address, const QString &port)
{
    int step = 1;
    try {
        const QString dc = FindDevice(ctx, address, 0, port, 0);
        if (dc.isEmpty())
            return false;
        step = 2;
        const Reading r = takeReading(ctx, model, address, ctx.sensors.SensorIndex);
        if (!r.celsius) {
            CountSensorError(ctx, address, r.failure);
            if (ctx.settings.DebugLog)
                LogMessage(ctx, kDebugSource, QLatin1String(model.readErrorLabel));
            return true;
        }
        step = 3;
        const float celsius = *r.celsius;
        ctx.sensors.EchoLine += QStringLiteral(" Temperature=") + NumberText(celsius);
        if (celsius >= kPowerOnLow && celsius <= kPowerOnHigh) {
            step = 4;
            showPowerOnReading(ctx, dc);
            return false;
        }
        showReading(ctx, dc, celsius, step);
        return false;
    } catch (const std::exception &e) {
        CountSensorError(ctx, address, ErrorDescription(e) + QLatin1String(model.errorInfix) + QString::number(step));
        if (ctx.settings.DebugLog)
            LogMessage(ctx, kDebugSource, QLatin1String(model.otherErrorLabel));
        return true;
    }
}

} // namespace

bool DS18B20(PluginContext &ctx, const QString &address, const QString &port)
{
    return readThermometer(ctx, kDS18B20, address, port);
}

bool DS1822(PluginContext &ctx, const QString &address, const QString &port)
{
    return readThermometer(ctx, kDS1822, address, port);
}

bool DS1920(PluginContext &ctx, const QString &address, const QString &port)
{
    return readThermometer(ctx, kDS1920, address, port);
}
