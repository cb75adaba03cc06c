// The control passes of the Thermostat: compare the zone's weighted reading
// with the limits in force and switch the appliances, dampers and fans
// through the host. Nothing is kept between calls; every call reads the
// schedules, the lists and the host's device states afresh. A failing host
// call ends the pass; commands already sent stay sent.

#include "control/thermostat.h"

#include "control/thermostattag.h"
#include "core/plugincontext.h"
#include "core/textutil.h"

namespace {

// Commands of the appliances and of the fans and dampers.
constexpr char kApplianceOn[] = "On";
constexpr char kApplianceOff[] = "Off";
constexpr std::array<const char *, 2> kSwitchWords = {"on", "off"};
constexpr int kStatusOn = 2;
constexpr int kStatusOff = 3;

host::HsApplication &hostOf(PluginContext &ctx)
{
    if (!ctx.hs)
        throw VbError(VbError::ObjectNotSet, QStringLiteral("no host"));
    return *ctx.hs;
}

} // namespace

float Thermostat::weightedMean(const SensorList &list) const
{
    host::HsApplication &hs = hostOf(m_ctx);
    float sum = 0;
    float weights = 0;
    for (const WeightedSensor &s : list) {
        const double value = CDbl(MakeNumber(m_ctx, StripHTML(m_ctx, hs.DeviceString(s.code))));
        sum = CSng(double(sum) + value * double(s.weight));
        weights = CSng(double(weights) + double(s.weight));
    }
    if (weights == 0)
        throw VbError(VbError::DivisionByZero);
    return CSng(double(sum) / double(weights));
}

float Thermostat::WeightedTemperture() const
{
    return thermostatTagged("WeightedTemperture", "Get", [&] { return weightedMean(m_temperatureSensors); });
}

float Thermostat::WeightedOccupancy() const
{
    return thermostatTagged("WeightedOccupancy", "Get", [&] { return weightedMean(m_occupancySensors); });
}

float Thermostat::WeightedHumidity() const
{
    return thermostatTagged("WeightedHumidity", "Get", [&] { return weightedMean(m_humiditySensors); });
}

void Thermostat::switchAppliance(const QString &code, bool on)
{
    host::HsApplication &hs = hostOf(m_ctx);
    if (on) {
        if (!hs.isOn(code))
            hs.ExecX10(code, QLatin1String(kApplianceOn));
    } else if (!hs.isOff(code)) {
        hs.ExecX10(code, QLatin1String(kApplianceOff));
    }
}

void Thermostat::passDampers(bool open)
{
    host::HsApplication &hs = hostOf(m_ctx);
    for (const DamperEntry &d : m_dampers) {
        // A normally closed damper is open while its device is on.
        const bool deviceOn = (d.type == 0) == open;
        const int wanted = deviceOn ? kStatusOn : kStatusOff;
        if (hs.DeviceStatus(d.code) != wanted)
            hs.ExecX10(d.code, QLatin1String(kSwitchWords.at(deviceOn ? 0 : 1)));
    }
}

void Thermostat::fanFollows(const QString &appliance, const QString &control, const QString &fan)
{
    host::HsApplication &hs = hostOf(m_ctx);
    if (!hs.isOff(appliance) || control.isEmpty() || fan.isEmpty())
        return;
    if (hs.isOn(control)) {
        if (!hs.isOn(fan))
            hs.ExecX10(fan, QLatin1String(kSwitchWords[0]));
    } else if (!hs.isOff(fan)) {
        hs.ExecX10(fan, QLatin1String(kSwitchWords[1]));
    }
}

bool Thermostat::ControlTemperature()
{
    const float t = WeightedTemperture();
    const float upper = UpperLimit();
    const float lower = LowerLimit();
    bool result = true;
    switch (m_mode) {
    case 0: // Winter: the heater
        if (t > upper) {
            result = false;
            switchAppliance(m_heater, false);
            passDampers(false);
        } else if (t < lower) {
            result = false;
            switchAppliance(m_heater, true);
            passDampers(true);
        }
        break;
    case 1: // Summer: the cooler
        if (t < lower) {
            result = false;
            switchAppliance(m_cooler, false);
            passDampers(false);
        } else if (t > upper) {
            result = false;
            switchAppliance(m_cooler, true);
            passDampers(true);
        }
        break;
    default: // All Seasons: heater or cooler, never both
        if (t < lower) {
            result = false;
            switchAppliance(m_heater, true);
            switchAppliance(m_cooler, false);
            passDampers(false);
        } else if (t > upper) {
            result = false;
            switchAppliance(m_cooler, true);
            switchAppliance(m_heater, false);
            passDampers(true);
        }
        break;
    }
    // The fans follow their control devices on every pass.
    fanFollows(m_heater, m_heaterFanControl, m_heaterFan);
    fanFollows(m_cooler, m_coolerFanControl, m_coolerFan);
    return result;
}

bool Thermostat::ControlHumidity()
{
    const float h = ControlHumidityPoint();
    const float upper = UpperLimitHumidity();
    const float lower = LowerLimitHumidity();
    if (h < lower) {
        switchAppliance(m_cooler, false);
        passDampers(false);
        return false;
    }
    if (h > upper) {
        switchAppliance(m_cooler, true);
        passDampers(true);
        return false;
    }
    return true;
}

void Thermostat::switchFan(const QString &fan, const QString &state)
{
    const QString s = state.toLower();
    for (const char *word : kSwitchWords) {
        if (s == QLatin1String(word)) {
            hostOf(m_ctx).ExecX10(fan, QLatin1String(word));
            return;
        }
    }
}

void Thermostat::SetHeaterFan(const QString &state)
{
    switchFan(m_heaterFan, state);
}

void Thermostat::SetCoolerFan(const QString &state)
{
    switchFan(m_coolerFan, state);
}
