#pragma once
// Thermostat: the controller of one heated and cooled zone.
//
// It holds the zone's season mode, the host devices of its heater, cooler,
// fans and dampers, weighted sensor lists and four weekly limit schedules
// (upper/lower temperature, upper/lower humidity), all set and read as
// comma-separated texts. It stands by itself: no settings, no timer. Its
// owner sets the properties and calls ControlTemperature / ControlHumidity
// whenever control is wanted; each call works from the device states the
// host reports at that moment and switches devices with hs.ExecX10.
//
// Time comes from ctx.now() on every lookup, so the limits in force follow
// the clock (weekday 1 Sunday .. 7 Saturday, time of day).
//
// Failures are handed to the caller as ThermostatError, keeping the error
// number and description and naming the member in the source text:
// "Vorlanta (Thermostat.UpperLimitSettings.Let)".

#include "control/thermostatschedule.h"
#include "core/vbconvert.h"

#include <QString>
#include <array>
#include <vector>

struct PluginContext;

class ThermostatError : public VbError
{
public:
    ThermostatError(int number, const QString &description, const QString &source)
        : VbError(number, description), m_source(source)
    {
    }
    QString source() const { return m_source; }

private:
    QString m_source;
};

class Thermostat
{
public:
    explicit Thermostat(PluginContext &ctx);

    // Season: "Winter" (0), "Summer" (1), "All Seasons" (2). A written text
    // selects by the first of "sum", "all", "win" it contains (any case);
    // a text with none of them changes nothing.
    QString Mode() const;
    void setMode(const QString &text);
    qint16 modeNumber() const { return m_mode; }

    // Device codes and labels, stored exactly as written. (setHeaterFan
    // stores the fan's code; SetHeaterFan below switches the fan.)
    QString Heater() const { return m_heater; }
    void setHeater(const QString &v) { m_heater = v; }
    QString Cooler() const { return m_cooler; }
    void setCooler(const QString &v) { m_cooler = v; }
    QString HeaterFan() const { return m_heaterFan; }
    void setHeaterFan(const QString &v) { m_heaterFan = v; }
    QString CoolerFan() const { return m_coolerFan; }
    void setCoolerFan(const QString &v) { m_coolerFan = v; }
    QString HeaterFanControl() const { return m_heaterFanControl; }
    void setHeaterFanControl(const QString &v) { m_heaterFanControl = v; }
    QString CoolerFanControl() const { return m_coolerFanControl; }
    void setCoolerFanControl(const QString &v) { m_coolerFanControl = v; }
    QString Name() const { return m_name; }
    void setName(const QString &v) { m_name = v; }
    QString Zone() const { return m_zone; }
    void setZone(const QString &v) { m_zone = v; }

    // The weekday whose schedules the schedule texts set and read, "1"
    // (Sunday) to "7" (Saturday); "7" while none is selected. Written with
    // (part of) a weekday name, any case; the first name containing the
    // text wins ("" selects Sunday); a text in no name changes nothing.
    QString DayOfWeek() const;
    void setDayOfWeek(const QString &text);

    // The selected weekday's schedules: "time,limit,time,limit...". Writing
    // while no weekday is selected fails (the text would go nowhere).
    QString UpperLimitSettings() const;
    void setUpperLimitSettings(const QString &text);
    QString LowerLimitSettings() const;
    void setLowerLimitSettings(const QString &text);
    QString UpperLimitHumiditySettings() const;
    void setUpperLimitHumiditySettings(const QString &text);
    QString LowerLimitHumiditySettings() const;
    void setLowerLimitHumiditySettings(const QString &text);

    // Sensor lists "code,weight,code,weight..."; pairs whose weight is not
    // a number are skipped. The humidity sensors give the humidity control
    // point the same way the temperature sensors give the temperature.
    QString TemperatureSensor() const;
    void setTemperatureSensor(const QString &text);
    QString OccupancySensor() const;
    void setOccupancySensor(const QString &text);
    QString HumiditySensor() const;
    void setHumiditySensor(const QString &text);

    // Damper list "code,type,code,type..."; type "NC" (normally closed, any
    // case) or "NO" (anything else).
    QString Damper() const;
    void setDamper(const QString &text);

    // Limits in force now; 9999 (upper) / -9999 (lower) while none is.
    float UpperLimit() const;
    float LowerLimit() const;
    float UpperLimitHumidity() const;
    float LowerLimitHumidity() const;

    // Weighted means of the sensor lists (device strings read from the
    // host). An empty list or weights adding up to 0 fail.
    float WeightedTemperture() const;
    float WeightedOccupancy() const;
    float WeightedHumidity() const;
    float ControlTemperturePoint() const { return WeightedTemperture(); }
    float ControlHumidityPoint() const { return WeightedHumidity(); }

    // Control passes: true when no limit check acted, false when one did.
    bool ControlTemperature();
    bool ControlHumidity();
    // "on"/"off" in any case switches the fan without reading its state;
    // any other text does nothing.
    void SetHeaterFan(const QString &state);
    void SetCoolerFan(const QString &state);

    static constexpr float kNoUpperLimit = 9999.0f;
    static constexpr float kNoLowerLimit = -9999.0f;

    struct WeightedSensor
    {
        QString code;
        float weight = 0;
    };
    struct DamperEntry
    {
        QString code;
        qint16 type = 0; // 0 normally closed, 1 normally open
    };

private:
    using SensorList = std::vector<WeightedSensor>;

    void setSchedule(ThermostatSchedule &s, const QString &text);
    static void fillSensors(SensorList &list, const QString &text);
    static QString sensorText(const SensorList &list);
    float weightedMean(const SensorList &list) const;
    float limitInForce(const ThermostatSchedule &s) const;

    // Control steps.
    void switchAppliance(const QString &code, bool on);
    void passDampers(bool open);
    void fanFollows(const QString &appliance, const QString &control, const QString &fan);
    void switchFan(const QString &fan, const QString &state);

    PluginContext &m_ctx;
    QString m_name, m_zone;
    qint16 m_mode = 0;
    qint16 m_day = 0; // selected weekday, 0 while none
    std::array<QString, 8> m_weekdayNames;
    QString m_heater, m_cooler, m_heaterFan, m_coolerFan, m_heaterFanControl, m_coolerFanControl;
    ThermostatSchedule m_upper{kNoUpperLimit}, m_lower{kNoLowerLimit};
    ThermostatSchedule m_upperHumidity{kNoUpperLimit}, m_lowerHumidity{kNoLowerLimit};
    SensorList m_temperatureSensors, m_occupancySensors, m_humiditySensors;
    std::vector<DamperEntry> m_dampers;
};
