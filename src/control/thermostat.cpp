/*
 * Turns texts into a zone's season, weekday, schedules, sensor lists and damper list and back
 * again, and looks up the limits that apply at the present moment. Schedule texts belong to the
 * weekday chosen with setDayOfWeek, so that call has to come before a schedule is written; the
 * limit lookups ignore this choice and go by the clock. The schedule and list accessors run inside
 * thermostatTagged, which is given the member's name and "Get" or "Let" for the source text of a
 * failure. A list is emptied before its new text is read, so a text that fails at its end replaces
 * the old list with the pairs read so far.
 */
#include "control/thermostat.h"

#include "control/thermostattag.h"
#include "core/plugincontext.h"

#include <QLocale>

namespace {

// Indexed by m_mode, so the order must match the numbers setMode stores.
constexpr std::array<const char *, 3> kSeasonWords = {"Winter", "Summer", "All Seasons"};
// Indexed by DamperEntry::type: 0 is "NC", 1 is "NO".
constexpr std::array<const char *, 2> kDamperTypeWords = {"NC", "NO"};

// Weekday number as the controller counts: 1 Sunday .. 7 Saturday.
int weekdayNumber(const QDate &date)
{
    // Qt counts Monday 1 to Sunday 7, so Sunday gives 7 % 7 + 1 = 1 and Saturday 6 % 7 + 1 = 7.
    return date.dayOfWeek() % 7 + 1;
}

} // namespace

Thermostat::Thermostat(PluginContext &ctx) : m_ctx(ctx)
{
    // The names of the seven days that follow today, each under its own
    // weekday number; the names are those of the fixed system language.
    const QLocale system(QLocale::English, QLocale::UnitedStates);
    const QDate today = m_ctx.now().date();
    // Seven days in a row meet each weekday once, so slots 1 to 7 are filled whatever today is.
    // Slot 0 stays empty and is not searched by setDayOfWeek.
    for (int k = 1; k <= 7; ++k) {
        const QDate d = today.addDays(k);
        m_weekdayNames.at(size_t(weekdayNumber(d))) = system.dayName(d.dayOfWeek(), QLocale::LongFormat);
    }
}

QString Thermostat::Mode() const
{
    return QString::fromLatin1(kSeasonWords.at(size_t(m_mode)));
}

void Thermostat::setMode(const QString &text)
{
    // The order of the tests decides when several words occur: "all summer" selects 1, not 2.
    if (text.contains(QLatin1String("sum"), Qt::CaseInsensitive))
        m_mode = 1;
    else if (text.contains(QLatin1String("all"), Qt::CaseInsensitive))
        m_mode = 2;
    else if (text.contains(QLatin1String("win"), Qt::CaseInsensitive))
        m_mode = 0;
}

QString Thermostat::DayOfWeek() const
{
    // A result of "7" does not prove that Saturday was selected; with m_day still 0 a schedule
    // write fails all the same.
    return QString::number(m_day == 0 ? 7 : m_day);
}

void Thermostat::setDayOfWeek(const QString &text)
{
    for (int d = 1; d <= 7; ++d) {
        // Searches from Sunday on for a name containing the text, so a short text takes the
        // earliest match: "t" selects 3 (Tuesday), "th" selects 5 (Thursday).
        if (m_weekdayNames.at(size_t(d)).contains(text, Qt::CaseInsensitive)) {
            m_day = qint16(d);
            return;
        }
    }
}

// --- schedules ---------------------------------------------------------------

void Thermostat::setSchedule(ThermostatSchedule &s, const QString &text)
{
    // Thrown inside the setter's thermostatTagged call, so the failure is reported under the
    // property that was being written.
    if (m_day == 0)
        throw VbError(VbError::InvalidCall, QStringLiteral("no weekday selected"));
    s.setText(m_day, text);
}

QString Thermostat::UpperLimitSettings() const
{
    // Passes m_day on as it is, 0 included; only the writing side insists on a selected weekday.
    return thermostatTagged("UpperLimitSettings", "Get", [&] { return m_upper.text(m_day); });
}

void Thermostat::setUpperLimitSettings(const QString &text)
{
    thermostatTagged("UpperLimitSettings", "Let", [&] { setSchedule(m_upper, text); });
}

QString Thermostat::LowerLimitSettings() const
{
    return thermostatTagged("LowerLimitSettings", "Get", [&] { return m_lower.text(m_day); });
}

void Thermostat::setLowerLimitSettings(const QString &text)
{
    thermostatTagged("LowerLimitSettings", "Let", [&] { setSchedule(m_lower, text); });
}

QString Thermostat::UpperLimitHumiditySettings() const
{
    return thermostatTagged("UpperLimitHumiditySettings", "Get", [&] { return m_upperHumidity.text(m_day); });
}

void Thermostat::setUpperLimitHumiditySettings(const QString &text)
{
    thermostatTagged("UpperLimitHumiditySettings", "Let", [&] { setSchedule(m_upperHumidity, text); });
}

QString Thermostat::LowerLimitHumiditySettings() const
{
    return thermostatTagged("LowerLimitHumiditySettings", "Get", [&] { return m_lowerHumidity.text(m_day); });
}

void Thermostat::setLowerLimitHumiditySettings(const QString &text)
{
    thermostatTagged("LowerLimitHumiditySettings", "Let", [&] { setSchedule(m_lowerHumidity, text); });
}

float Thermostat::limitInForce(const ThermostatSchedule &s) const
{
    // The clock is read once, so weekday and time belong to the same moment even around midnight.
    const QDateTime now = m_ctx.now();
    const QTime t = now.time();
    // Schedule times carry whole seconds.
    return s.limitAt(weekdayNumber(now.date()), QTime(t.hour(), t.minute(), t.second()));
}

float Thermostat::UpperLimit() const { return limitInForce(m_upper); }
float Thermostat::LowerLimit() const { return limitInForce(m_lower); }
float Thermostat::UpperLimitHumidity() const { return limitInForce(m_upperHumidity); }
float Thermostat::LowerLimitHumidity() const { return limitInForce(m_lowerHumidity); }

// --- sensor and damper lists ---------------------------------------------------

void Thermostat::fillSensors(SensorList &list, const QString &text)
{
    // Splitting an empty text would give one empty field and so the missing-weight failure below;
    // this way an empty text just clears the list.
    const QStringList fields = text.isEmpty() ? QStringList() : text.split(u',');
    list.clear();
    qsizetype i = 0;
    // Steps through complete pairs only. "R1,2,R2,x,R3" stores R1 with weight 2, skips R2 because
    // "x" is no number, and stops at i = 4 with R3 left over, which raises the failure.
    for (; i + 1 < fields.size(); i += 2) {
        if (IsNumeric(fields.at(i + 1)))
            list.push_back({fields.at(i), CSng(fields.at(i + 1))});
    }
    if (i < fields.size())
        throw VbError(VbError::SubscriptOutOfRange,
                      QStringLiteral("sensor \"%1\" has no weight").arg(fields.last()));
}

// Writes the form fillSensors reads. Pairs skipped there were not stored, so the text can be
// shorter than the one set.
QString Thermostat::sensorText(const SensorList &list)
{
    QStringList parts;
    for (const WeightedSensor &s : list)
        parts << s.code << NumberText(s.weight);
    return parts.join(u',');
}

QString Thermostat::TemperatureSensor() const
{
    return thermostatTagged("TemperatureSensor", "Get", [&] { return sensorText(m_temperatureSensors); });
}

void Thermostat::setTemperatureSensor(const QString &text)
{
    thermostatTagged("TemperatureSensor", "Let", [&] { fillSensors(m_temperatureSensors, text); });
}

QString Thermostat::OccupancySensor() const
{
    return thermostatTagged("OccupancySensor", "Get", [&] { return sensorText(m_occupancySensors); });
}

void Thermostat::setOccupancySensor(const QString &text)
{
    thermostatTagged("OccupancySensor", "Let", [&] { fillSensors(m_occupancySensors, text); });
}

QString Thermostat::HumiditySensor() const
{
    return thermostatTagged("HumiditySensor", "Get", [&] { return sensorText(m_humiditySensors); });
}

void Thermostat::setHumiditySensor(const QString &text)
{
    thermostatTagged("HumiditySensor", "Let", [&] { fillSensors(m_humiditySensors, text); });
}

QString Thermostat::Damper() const
{
    return thermostatTagged("Damper", "Get", [&] {
        QStringList parts;
        // The type is used as an index without a check of its own; setDamper stores only 0 or 1.
        for (const DamperEntry &d : m_dampers)
            parts << d.code << QString::fromLatin1(kDamperTypeWords.at(size_t(d.type)));
        return parts.join(u',');
    });
}

void Thermostat::setDamper(const QString &text)
{
    thermostatTagged("Damper", "Let", [&] {
        const QStringList fields = text.isEmpty() ? QStringList() : text.split(u',');
        m_dampers.clear();
        qsizetype i = 0;
        for (; i + 1 < fields.size(); i += 2) {
            // The field is not trimmed, so "nc" gives type 0 but " NC" with a leading blank gives
            // 1, like any other text.
            const bool closed = fields.at(i + 1).toUpper() == QLatin1String(kDamperTypeWords[0]);
            m_dampers.push_back({fields.at(i), qint16(closed ? 0 : 1)});
        }
        // A damper without its type is left out: driven with a guessed type
        // it would be opened when it should close.
        if (i < fields.size())
            throw VbError(VbError::SubscriptOutOfRange,
                          QStringLiteral("damper \"%1\" has no type").arg(fields.last()));
    });
}
