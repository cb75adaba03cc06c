#pragma once
// One weekly schedule of a thermostat zone: for each weekday a list of
// (time of day, limit) slots, and the limit in force at a given moment.
//
// Contract:
// - Days are numbered 1 (Sunday) to 7 (Saturday); day 0 exists but is never
//   looked up.
// - Slots 1..count of a day are the accepted pairs of its text, in the order
//   written. Slot 0 is what the day inherits from the day before: the
//   previous day's last slot, or, when that day is empty, the day's own first
//   slot; an empty day passes on what it inherited itself. A day with
//   nothing to inherit and no slots of its own has no slot 0.
// - Between the times of slots k - 1 and k the limit of slot k - 1 is in
//   force; from the last slot's time until midnight the last slot's limit.
//   A day without slots has no limit ("none") all day.
// - Times and limits are read and written in the fixed system formats (US):
//   "6:30", "6:30 PM", "18:30:00", "3/5/2026 6:30"; limits as numbers.

#include <QDate>
#include <QString>
#include <QTime>
#include <array>
#include <optional>
#include <vector>

// A date-and-time value as a schedule text gives it. A pure time of day has
// no date; only the time of day counts for the lookup.
struct ScheduleTime
{
    QDate date; // invalid for a pure time of day
    QTime time;
};

// The value of a text that reads as a date, a time or both; nothing when it
// does not read as one.
std::optional<ScheduleTime> ReadScheduleTime(const QString &text);

// The default text of the value: a pure time of day in the long time format
// ("6:30:00 AM"), a date with a time as the general date text.
QString ScheduleTimeText(const ScheduleTime &value);

class ThermostatSchedule
{
public:
    static constexpr int kDays = 8; // day indexes 0..7

    // `none` is the limit answered while no slot is in force.
    explicit ThermostatSchedule(float none) : m_none(none) {}

    // Replaces day d's slots from a text of alternating time and limit
    // fields, then passes the carry-over on to the next weekday. Pairs that
    // do not read as a time and a number are skipped. Throws VbError after
    // the carry-over when the text is faulty (a lone last field, a limit
    // beyond the single-precision range); the pairs accepted before the
    // fault are kept, the faulty pair is not.
    void setText(int day, const QString &text);
    // Slots 1..count of day d as "time,limit,time,limit".
    QString text(int day) const;

    // The limit in force on weekday w (1..7) at time of day t.
    float limitAt(int weekday, const QTime &t) const;

    int count(int day) const { return m_days.at(size_t(day)).count; }

    struct Slot
    {
        ScheduleTime when;
        float limit = 0;
    };
    // Slot k of day d (0: the carried-over slot); nothing when it is unset.
    std::optional<Slot> slot(int day, int k) const;

private:
    struct Day
    {
        int count = 0;
        // Index 0 is the carried-over slot; slots above `count` are left
        // from a longer earlier text and never read.
        std::vector<std::optional<Slot>> entries{std::nullopt};
    };
    void carryOver(int day);
    std::optional<Slot> lastSlot(const Day &d) const;

    float m_none;
    std::array<Day, kDays> m_days;
};
