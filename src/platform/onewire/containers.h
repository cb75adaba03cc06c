#pragma once
// Device containers: what the readers call on one 1-Wire device.
//
// adapter.getDeviceContainer(address) gives the container of the device's
// family; getMostSpecificComponent() is that same container. Its family
// functions are reached through as<Capability>(), which throws
// platform::OneWireError when the device has none of them, the way a call
// to a member the device lacks fails. readDevice() gives a DeviceState;
// getters read through it (each property once per state), setters change
// only the state, and writeDevice(state) sends what they changed. Every bus
// failure throws platform::OneWireError; a call the family cannot do on this
// bus throws UnsupportedError, a OneWireError the caller may tell apart.
//
// Switch channels (SwitchContainer), the same for every switch family:
//   getLevel(ch)          the voltage on the pin: true = high.
//   getLatchState(ch)     the output transistor: true = conducting ("on"),
//                         which pulls the pin low. This is owserver's PIO.
//   SetLatchState(ch, on) sets that transistor, so a read-back through
//                         getLatchState compares like with like.
//   getSensedActivity(ch) the activity latch: the pin changed since the
//                         last clearActivity(). DS2405 and DS2413 have none
//                         and report UnsupportedError.
// Channels are 0 (A) and 1 (B) on the DS2406 and DS2413, 0 to 7 on the
// DS2408, 0 only on the DS2405.

#include "devicestate.h"
#include "platform/errors.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace onewire {

// A call this family cannot do on this bus (a DS2413 has no activity latch,
// owserver offers no Thermochron alarm settings ...).
class UnsupportedError : public platform::OneWireError
{
    using platform::OneWireError::OneWireError;
};

class OneWireContainer
{
public:
    virtual ~OneWireContainer() = default;

    // The type name the bus cycle dispatches on: "DS18B20", "DS1920", ...
    virtual QString getName() const = 0;
    // 16 hexadecimal digits, family code last.
    virtual QString getAddressAsString() const = 0;
    virtual OneWireContainer &getMostSpecificComponent() { return *this; }

    virtual DeviceState readDevice() = 0;
    virtual void writeDevice(DeviceState &state) = 0;

    // The family functions of this device, or OneWireError when it has none.
    template <class Capability> Capability &as();
};

class SwitchContainer
{
public:
    static constexpr const char *capabilityName = "switch";
    virtual ~SwitchContainer() = default;
    virtual int getNumberChannels(DeviceState &state) = 0;
    virtual bool getLevel(int channel, DeviceState &state) = 0;
    virtual bool getLatchState(int channel, DeviceState &state) = 0;
    virtual bool getSensedActivity(int channel, DeviceState &state) = 0;
    // Clears every activity latch of the device at once, on the bus.
    virtual void clearActivity() = 0;
    // smart (switch only when the line is free) has no meaning on a bus that
    // owserver arbitrates; it is accepted and ignored.
    virtual void SetLatchState(int channel, bool latch, bool smart, DeviceState &state) = 0;
};

class TemperatureContainer
{
public:
    static constexpr const char *capabilityName = "temperature";
    // Resolutions are the step of a reading in degrees Celsius. NORMAL and
    // MAXIMUM name the coarsest and finest step of whatever thermometer.
    static constexpr double RESOLUTION_9_BIT = 0.5;
    static constexpr double RESOLUTION_10_BIT = 0.25;
    static constexpr double RESOLUTION_11_BIT = 0.125;
    static constexpr double RESOLUTION_12_BIT = 0.0625;
    static constexpr double RESOLUTION_NORMAL = 0.5;
    static constexpr double RESOLUTION_MAXIMUM = 0.0625;

    virtual ~TemperatureContainer() = default;
    virtual bool hasSelectableTemperatureResolution() = 0;
    // Coarsest first, so the last one is the finest.
    virtual QList<double> getTemperatureResolutions() = 0;
    // A resolution this thermometer lacks is an error, not a silent default.
    virtual void setTemperatureResolution(double resolution, DeviceState &state) = 0;
    // Takes the reading (owserver converts on an uncached read).
    virtual void doTemperatureConvert(DeviceState &state) = 0;
    // Degrees Celsius of the last conversion (converts when none was done).
    virtual double getTemperature(DeviceState &state) = 0;
};

class ADContainer
{
public:
    static constexpr const char *capabilityName = "A/D";
    virtual ~ADContainer() = default;
    // Range in volts full scale, resolution in bits (DS2450: 2.56 or 5.12 V,
    // 8 or 16 bits). The DS2438's inputs are fixed and refuse both.
    virtual void setADRange(int channel, double range, DeviceState &state) = 0;
    virtual void setADResolution(int channel, double resolution, DeviceState &state) = 0;
    virtual void doADConvert(int channel, DeviceState &state) = 0;
    virtual double getADVoltage(int channel, DeviceState &state) = 0;
};

class HumidityContainer
{
public:
    static constexpr const char *capabilityName = "humidity";
    virtual ~HumidityContainer() = default;
    virtual void doHumidityConvert(DeviceState &state) = 0;
    // Percent relative humidity (see humidity.h for the formula).
    virtual double getHumidity(DeviceState &state) = 0;
};

class CurrentContainer
{
public:
    static constexpr const char *capabilityName = "current";
    virtual ~CurrentContainer() = default;
    // Measure across the chip's own 25 mOhm sense resistor.
    virtual void setResistorInternal() = 0;
    // Amperes, positive when charging.
    virtual double getCurrent(DeviceState &state) = 0;
};

class CounterContainer
{
public:
    static constexpr const char *capabilityName = "counter";
    virtual ~CounterContainer() = default;
    // Page 14 is counter A, page 15 counter B; other pages have no counter.
    virtual qint64 readCounter(int page) = 0;
};

// The samples of a Thermochron mission, oldest first.
class TemperatureLog
{
public:
    TemperatureLog() = default;
    TemperatureLog(QList<double> samples, QList<qint64> times)
        : m_samples(std::move(samples)), m_times(std::move(times)) {}
    int getSize() const { return int(m_samples.size()); }
    // A sample as stored; decodeTemperature turns it into degrees Celsius.
    double getAt(int index) const { return m_samples.value(index); }
    // Seconds since 1970-01-01 UTC when sample `index` was taken, as the
    // device stamped it (0 when unknown). Exact across rollover.
    qint64 timeAt(int index) const { return m_times.value(index); }

private:
    QList<double> m_samples;
    QList<qint64> m_times;
};

class MissionContainer
{
public:
    static constexpr const char *capabilityName = "mission";
    static constexpr int CONTROL_REGISTER = 0x20E;
    static constexpr int ROLLOVER_ENABLE_FLAG = 0x08;
    static constexpr int ALARM_LOW = 0;
    static constexpr int ALARM_HIGH = 1;
    // Clock alarm frequencies, the same numbers as the mission profile's.
    static constexpr int ONCE_PER_SECOND = 0;
    static constexpr int ONCE_PER_MINUTE = 1;
    static constexpr int ONCE_PER_HOUR = 2;
    static constexpr int ONCE_PER_DAY = 3;
    static constexpr int ONCE_PER_WEEK = 4;

    virtual ~MissionContainer() = default;
    // Bus actions, at once.
    virtual void disableMission() = 0;
    virtual void clearMemory() = 0;
    // Starts the mission with the delay, rollover and clock sent before.
    virtual void enableMission(int sampleIntervalMinutes) = 0;

    // State changes, sent by writeDevice. Only the rollover flag of the
    // control register can be set.
    virtual void setFlag(int reg, int flag, bool value, DeviceState &state) = 0;
    virtual void setMissionStartDelay(int minutes, DeviceState &state) = 0;
    virtual void setClock(qint64 epochMillis, DeviceState &state) = 0;
    virtual void setClockRunEnable(bool run, DeviceState &state) = 0;
    // owserver offers no settings for these: they throw UnsupportedError.
    virtual void setTemperatureAlarm(int kind, double degrees, DeviceState &state) = 0;
    virtual void setClockAlarm(int hour, int minute, int second, int day, int frequency,
                               DeviceState &state) = 0;
    virtual void setClockAlarmEnable(bool enable, DeviceState &state) = 0;

    // Mission start as milliseconds since 1970-01-01 UTC (0: no mission).
    virtual qint64 getMissionTimeStamp(DeviceState &state) = 0;
    // Minutes between samples.
    virtual int getSampleRate(DeviceState &state) = 0;
    virtual bool getMissionRunning(DeviceState &state) = 0;
    virtual TemperatureLog getTemperatureLog(DeviceState &state) = 0;
    virtual double decodeTemperature(double sample) = 0;
};

template <class Capability> Capability &OneWireContainer::as()
{
    if (auto *c = dynamic_cast<Capability *>(this))
        return *c;
    throw platform::OneWireError(QStringLiteral("%1 %2 has no %3 functions")
                                     .arg(getName(), getAddressAsString(),
                                          QLatin1String(Capability::capabilityName)));
}

} // namespace onewire
