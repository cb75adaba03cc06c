#include "control/thermostatschedule.h"

#include "core/vbconvert.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// A date (month/day/year, or year first), a time (hours, optional minutes
// and seconds, optional AM/PM), or a date followed by a time.
const QRegularExpression &dateTimePattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(?:(\d{1,4})([/-])(\d{1,2})\2(\d{1,4}))?\s*)"
                       R"((?:(\d{1,2})(?::(\d{1,2})(?::(\d{1,2}))?)?\s*(am|pm|a|p)?)?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

std::optional<QDate> readDate(const QRegularExpressionMatch &m)
{
    const QString first = m.captured(1);
    int y = 0, mo = 0, d = 0;
    if (first.size() == 4) {
        y = first.toInt();
        mo = m.captured(3).toInt();
        d = m.captured(4).toInt();
    } else {
        mo = first.toInt();
        d = m.captured(3).toInt();
        const QString year = m.captured(4);
        y = year.toInt();
        if (year.size() == 3)
            return std::nullopt;
        if (year.size() <= 2)
            y += y < 30 ? 2000 : 1900; // two-digit years: 00-29 this century
    }
    const QDate date(y, mo, d);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QTime> readTime(const QRegularExpressionMatch &m)
{
    int h = m.captured(5).toInt();
    const bool hasMinutes = m.hasCaptured(6) && !m.captured(6).isEmpty();
    const QString half = m.captured(8).toLower();
    // A bare number is a number, not a time.
    if (!hasMinutes && half.isEmpty())
        return std::nullopt;
    if (!half.isEmpty()) {
        if (h > 12)
            return std::nullopt;
        if (h == 12)
            h = 0;
        if (half.startsWith(u'p'))
            h += 12;
    }
    const QTime t(h, m.captured(6).toInt(), m.captured(7).toInt());
    if (!t.isValid())
        return std::nullopt;
    return t;
}

} // namespace

std::optional<ScheduleTime> ReadScheduleTime(const QString &text)
{
    const QRegularExpressionMatch m = dateTimePattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const bool hasDate = !m.captured(1).isEmpty();
    const bool hasTime = !m.captured(5).isEmpty();
    if (!hasDate && !hasTime)
        return std::nullopt;
    ScheduleTime value;
    value.time = QTime(0, 0);
    if (hasDate) {
        const auto d = readDate(m);
        if (!d)
            return std::nullopt;
        value.date = *d;
    }
    if (hasTime) {
        const auto t = readTime(m);
        if (!t)
            return std::nullopt;
        value.time = *t;
    }
    return value;
}

QString ScheduleTimeText(const ScheduleTime &value)
{
    if (!value.date.isValid())
        return QLocale::c().toString(value.time, QStringLiteral("h:mm:ss AP"));
    return GeneralDate(QDateTime(value.date, value.time));
}

void ThermostatSchedule::setText(int day, const QString &text)
{
    Day &d = m_days.at(size_t(day));
    const QStringList fields = text.isEmpty() ? QStringList() : text.split(u',');
    d.count = 0;
    std::optional<VbError> fault;
    qsizetype i = 0;
    for (; i + 1 < fields.size(); i += 2) {
        const auto when = ReadScheduleTime(fields.at(i));
        if (!when || !IsNumeric(fields.at(i + 1)))
            continue;
        Slot s{*when, 0};
        try {
            s.limit = CSng(fields.at(i + 1));
        } catch (const VbError &e) {
            // The pair is not counted, so no slot shows a stale limit.
            fault = e;
            break;
        }
        ++d.count;
        if (d.entries.size() <= size_t(d.count))
            d.entries.resize(size_t(d.count) + 1);
        d.entries[size_t(d.count)] = s;
    }
    if (!fault && i < fields.size())
        fault = VbError(VbError::SubscriptOutOfRange,
                        QStringLiteral("schedule field \"%1\" has no partner").arg(fields.last()));
    // The neighbours are brought up to date even for a faulty text, so the
    // limits in force always follow what this day now holds.
    carryOver(day);
    if (fault)
        throw *fault;
}

std::optional<ThermostatSchedule::Slot> ThermostatSchedule::lastSlot(const Day &d) const
{
    return d.count > 0 ? d.entries.at(size_t(d.count)) : std::nullopt;
}

void ThermostatSchedule::carryOver(int day)
{
    if (day < 1 || day > 7)
        return;
    const int prev = day == 1 ? 7 : day - 1;
    const int next = day == 7 ? 1 : day + 1;
    Day &d = m_days.at(size_t(day));
    const Day &p = m_days.at(size_t(prev));
    if (p.count > 0)
        d.entries[0] = lastSlot(p);
    else if (d.count > 0)
        d.entries[0] = d.entries.at(1);
    else
        d.entries[0] = std::nullopt; // nothing to inherit: no limit before the first slot
    // An empty day passes on what it inherited; with nothing inherited the
    // next day falls back to its own first slot, as a day does whose
    // previous day is empty.
    Day &n = m_days.at(size_t(next));
    if (d.count > 0)
        n.entries[0] = lastSlot(d);
    else if (d.entries.at(0))
        n.entries[0] = d.entries.at(0);
    else
        n.entries[0] = n.count > 0 ? n.entries.at(1) : std::nullopt;
}

QString ThermostatSchedule::text(int day) const
{
    const Day &d = m_days.at(size_t(day));
    QStringList parts;
    for (int k = 1; k <= d.count; ++k) {
        const Slot &s = *d.entries.at(size_t(k));
        parts << ScheduleTimeText(s.when) << NumberText(s.limit);
    }
    return parts.join(u',');
}

float ThermostatSchedule::limitAt(int weekday, const QTime &t) const
{
    const Day &d = m_days.at(size_t(weekday));
    if (d.count == 0)
        return m_none;
    for (int k = 1; k <= d.count; ++k) {
        if (d.entries.at(size_t(k))->when.time > t) {
            const auto &inForce = d.entries.at(size_t(k - 1));
            return inForce ? inForce->limit : m_none;
        }
    }
    // The day's last slot holds until midnight, when the next day's slot 0
    // (a copy of it) takes over.
    return d.entries.at(size_t(d.count))->limit;
}

std::optional<ThermostatSchedule::Slot> ThermostatSchedule::slot(int day, int k) const
{
    const Day &d = m_days.at(size_t(day));
    if (k < 0 || size_t(k) >= d.entries.size())
        return std::nullopt;
    return d.entries.at(size_t(k));
}
