// The DS1921 Thermochron (21): a temperature logger that samples on its
// own once a mission is started.
//
// owserver's properties: mission/running (write 0 to stop), mission/clear
// (write 1 to erase the log), mission/frequency (minutes between samples;
// writing it starts a mission with the delay and rollover written before),
// mission/delay (minutes before the first sample), mission/rollover,
// mission/udate (mission start, seconds since 1970 UTC), mission/samples,
// clock/udate and clock/running (the chip's real-time clock), and the log
// as log/temperature.ALL with its time stamps log/udate.ALL.
// owserver has no documented setting we can rely on for the temperature
// alarms or the clock alarm; those calls report UnsupportedError so the
// caller can log them and go on, instead of guessing at raw memory pages.

#include "pathcontainer.h"

namespace onewire::detail {

namespace {

QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

class ThermochronContainer final : public PathContainer, public MissionContainer
{
public:
    using PathContainer::PathContainer;

    void disableMission() override { writeNow(QStringLiteral("mission/running"), flag(false)); }
    void clearMemory() override { writeNow(QStringLiteral("mission/clear"), flag(true)); }

    void enableMission(int sampleIntervalMinutes) override
    {
        if (sampleIntervalMinutes < 1 || sampleIntervalMinutes > 255)
            badArgument(QStringLiteral("sample interval %1 minutes is outside 1..255").arg(sampleIntervalMinutes));
        writeNow(QStringLiteral("mission/frequency"), QString::number(sampleIntervalMinutes));
    }

    void setFlag(int reg, int bit, bool value, DeviceState &state) override
    {
        if (reg != CONTROL_REGISTER || bit != ROLLOVER_ENABLE_FLAG)
            unsupported(QStringLiteral("setting flag %1 of register %2").arg(bit).arg(reg));
        state.queueWrite(QStringLiteral("mission/rollover"), flag(value));
    }

    void setMissionStartDelay(int minutes, DeviceState &state) override
    {
        if (minutes < 0 || minutes > 65535)
            badArgument(QStringLiteral("mission start delay %1 minutes is outside 0..65535").arg(minutes));
        state.queueWrite(QStringLiteral("mission/delay"), QString::number(minutes));
    }

    void setClock(qint64 epochMillis, DeviceState &state) override
    {
        state.queueWrite(QStringLiteral("clock/udate"), QString::number(epochMillis / 1000));
    }

    void setClockRunEnable(bool run, DeviceState &state) override
    {
        state.queueWrite(QStringLiteral("clock/running"), flag(run));
    }

    void setTemperatureAlarm(int, double, DeviceState &) override
    {
        unsupported(QStringLiteral("setting a temperature alarm"));
    }

    void setClockAlarm(int, int, int, int, int, DeviceState &) override
    {
        unsupported(QStringLiteral("setting the clock alarm"));
    }

    void setClockAlarmEnable(bool, DeviceState &) override
    {
        unsupported(QStringLiteral("enabling the clock alarm"));
    }

    qint64 getMissionTimeStamp(DeviceState &state) override
    {
        return wholeNumber(QStringLiteral("mission/udate"), state) * 1000;
    }

    int getSampleRate(DeviceState &state) override
    {
        return int(wholeNumber(QStringLiteral("mission/frequency"), state));
    }

    bool getMissionRunning(DeviceState &state) override
    {
        return wholeNumber(QStringLiteral("mission/running"), state) != 0;
    }

    TemperatureLog getTemperatureLog(DeviceState &state) override
    {
        const QStringList temps = list(QStringLiteral("log/temperature.ALL"), state);
        const QStringList stamps = list(QStringLiteral("log/udate.ALL"), state);
        QList<double> samples;
        for (const QString &t : temps)
            samples << parseNumber(QStringLiteral("log/temperature.ALL"), t);
        QList<qint64> times;
        // Stamps that do not pair up with the samples are left out rather
        // than attached to the wrong sample.
        if (stamps.size() == temps.size()) {
            for (const QString &s : stamps)
                times << qint64(parseNumber(QStringLiteral("log/udate.ALL"), s));
        }
        return TemperatureLog(samples, times);
    }

    double decodeTemperature(double sample) override { return sample; }

private:
    qint64 wholeNumber(const QString &property, DeviceState &state)
    {
        return qint64(number(property, state));
    }

    QStringList list(const QString &property, DeviceState &state)
    {
        QStringList out;
        const QStringList parts = cached(property, state).split(u',', Qt::SkipEmptyParts);
        for (const QString &p : parts) {
            if (!p.trimmed().isEmpty())
                out << p.trimmed();
        }
        return out;
    }
};

} // namespace

std::unique_ptr<OneWireContainer> makeThermochron(const BusHandle &bus, const QString &address,
                                                  const FamilyInfo &family)
{
    return std::make_unique<ThermochronContainer>(bus, address, &family);
}

} // namespace onewire::detail
