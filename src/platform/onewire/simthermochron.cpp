// A simulated DS1921 Thermochron with a mission to dump.
//
// The chip's clock is the bus clock plus an offset that clock/udate sets.
// A mission is described by its first sample time (mission/udate), its
// interval in minutes (mission/frequency) and whether it still runs; the log
// is computed from the temperature SimValue at each sample time, in the
// chip's half-degree steps. Memory holds 2048 samples: without rollover the
// log keeps the first 2048, with rollover the latest 2048.
// Writing mission/frequency starts a mission (after mission/delay minutes),
// writing 0 to mission/running stops it, writing mission/clear erases it
// (refused while a mission runs, as the chip refuses).

#include "simdevice.h"

#include "platform/errors.h"

#include <QDateTime>

#include <cmath>

namespace onewire::sim {

namespace {

constexpr int kMemorySamples = 2048;

class SimThermochron final : public SimDevice
{
public:
    explicit SimThermochron(const QByteArray &rom) : SimDevice(rom) {}

    bool configure(const QString &key, const QString &value, QString *error) override
    {
        if (key == u"temperature")
            return parseSpec(value, &m_temperature, error);
        if (key == u"mission/running" || key == u"mission/rollover" || key == u"clock/running") {
            bool *flag = key == u"mission/running" ? &m_running
                         : key == u"mission/rollover" ? &m_rollover : &m_clockRunning;
            if (parseFlag(value, flag))
                return true;
            *error = QStringLiteral("%1 takes 0 or 1").arg(key);
            return false;
        }
        if (key == u"mission/udate") {
            // Seconds since 1970, or an ISO date for readability in bus files.
            bool ok = false;
            m_missionStart = value.toLongLong(&ok);
            if (!ok) {
                const QDateTime d = QDateTime::fromString(value, Qt::ISODate);
                ok = d.isValid();
                m_missionStart = ok ? d.toSecsSinceEpoch() : 0;
            }
            if (!ok)
                *error = QStringLiteral("mission/udate takes seconds since 1970 or an ISO date");
            return ok;
        }
        if (key == u"mission/frequency" || key == u"mission/delay") {
            bool ok = false;
            const int n = value.toInt(&ok);
            const bool frequency = key == u"mission/frequency";
            if (!ok || n < (frequency ? 1 : 0) || n > (frequency ? 255 : 65535)) {
                *error = QStringLiteral("%1 out of range").arg(key);
                return false;
            }
            (frequency ? m_frequency : m_delay) = n;
            return true;
        }
        return SimDevice::configure(key, value, error);
    }

protected:
    std::optional<QString> readProperty(const QString &property, const SimTime &now) override
    {
        const qint64 clock = deviceClock(now);
        if (property == u"temperature")
            return formatNumber(quantize(m_temperature.at(now.t), 0.5));
        if (property == u"clock/udate")
            return QString::number(clock);
        if (property == u"clock/running")
            return QString::number(int(m_clockRunning));
        if (property == u"mission/running")
            return QString::number(int(m_running));
        if (property == u"mission/frequency")
            return QString::number(m_frequency);
        if (property == u"mission/delay")
            return QString::number(m_delay);
        if (property == u"mission/rollover")
            return QString::number(int(m_rollover));
        if (property == u"mission/udate")
            return QString::number(m_missionStart);
        if (property == u"mission/samples")
            return QString::number(samplesTaken(clock));
        if (property == u"log/elements")
            return QString::number(logRange(clock).second);
        if (property == u"log/temperature.ALL" || property == u"log/udate.ALL")
            return logText(property == u"log/udate.ALL", now);
        return std::nullopt;
    }

    bool writeProperty(const QString &property, const QString &value, const SimTime &now) override
    {
        const qint64 clock = deviceClock(now);
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        if (!ok)
            badValue(property, value);
        if (property == u"mission/running") {
            if (n != 0)
                badValue(property, value); // a mission starts through mission/frequency
            if (m_running)
                m_stoppedAt = clock;
            m_running = false;
        } else if (property == u"mission/clear") {
            if (m_running)
                throw platform::OneWireError(QStringLiteral("simulated bus: %1: memory cannot be "
                                                            "cleared while a mission runs").arg(folder()));
            m_missionStart = 0;
            m_stoppedAt = 0;
        } else if (property == u"mission/frequency") {
            if (n < 1 || n > 255)
                badValue(property, value);
            m_frequency = int(n);
            m_missionStart = clock + qint64(m_delay) * 60;
            m_running = true;
            m_stoppedAt = 0;
        } else if (property == u"mission/delay" && n >= 0 && n <= 65535) {
            m_delay = int(n);
        } else if (property == u"mission/rollover" && (n == 0 || n == 1)) {
            m_rollover = n == 1;
        } else if (property == u"clock/running" && (n == 0 || n == 1)) {
            m_clockRunning = n == 1;
        } else if (property == u"clock/udate") {
            m_clockOffset = n - now.epoch;
        } else if (property.startsWith(u"mission/") || property.startsWith(u"clock/")) {
            badValue(property, value);
        } else {
            return false;
        }
        return true;
    }

    QStringList ownProperties() const override
    {
        return {QStringLiteral("temperature"), QStringLiteral("clock/udate"), QStringLiteral("clock/running"),
                QStringLiteral("mission/running"), QStringLiteral("mission/frequency"),
                QStringLiteral("mission/delay"), QStringLiteral("mission/rollover"),
                QStringLiteral("mission/udate"), QStringLiteral("mission/samples"),
                QStringLiteral("mission/clear"), QStringLiteral("log/elements"),
                QStringLiteral("log/temperature.ALL"), QStringLiteral("log/udate.ALL")};
    }

private:
    qint64 deviceClock(const SimTime &now) const { return now.epoch + m_clockOffset; }

    // Samples taken since the mission's first sample time, up to now or the stop.
    qint64 samplesTaken(qint64 clock) const
    {
        if (m_missionStart == 0)
            return 0;
        const qint64 end = m_running ? clock : m_stoppedAt;
        if (end < m_missionStart)
            return 0;
        return (end - m_missionStart) / (qint64(m_frequency) * 60) + 1;
    }

    // First sample index kept in memory, and how many are kept.
    std::pair<qint64, qint64> logRange(qint64 clock) const
    {
        const qint64 taken = samplesTaken(clock);
        if (taken <= kMemorySamples)
            return {0, taken};
        return {m_rollover ? taken - kMemorySamples : 0, kMemorySamples};
    }

    QString logText(bool stamps, const SimTime &now) const
    {
        const auto [first, count] = logRange(deviceClock(now));
        QStringList parts;
        for (qint64 i = first; i < first + count; ++i) {
            const qint64 stamp = m_missionStart + i * qint64(m_frequency) * 60;
            if (stamps) {
                parts << QString::number(stamp);
            } else {
                // The bus time of that stamp: device clock back to bus clock.
                const double t = now.t + double(stamp - deviceClock(now));
                parts << formatNumber(quantize(m_temperature.at(t), 0.5));
            }
        }
        return parts.join(u',');
    }

    SimValue m_temperature = SimValue::constant(20);
    qint64 m_clockOffset = 0;
    bool m_clockRunning = true;
    bool m_running = false;
    bool m_rollover = false;
    int m_frequency = 1;
    int m_delay = 0;
    qint64 m_missionStart = 0;
    qint64 m_stoppedAt = 0;
};

} // namespace

std::unique_ptr<SimDevice> makeSimThermochron(const QByteArray &rom)
{
    return std::make_unique<SimThermochron>(rom);
}

} // namespace onewire::sim
