#pragma once
// The fifteen periods of the trends page: four profiles that fold all stored
// rows onto one day, week, month or year (Daily, Weekly, Monthly, Yearly),
// ten windows that end at a chosen hour, and the forecast comparison.
// ComputePeriod turns a period name and an end text into the window, the
// bucket layout and the time-legend values of the request.
//
// Dates are texts in the locale's short date format with a four-digit year
// (12/13/2026, 13.12.2026) or ISO (2026-12-13), optionally followed by a
// blank and an hour ("6:00", "15:00", "3 PM", "3:00 PM", "15"); a short date
// may hold blanks of its own ("12 Dec 2026"). Weeks start on
// Sunday; week 1 is the week that holds 1 January.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

struct PluginContext;
struct TrendRequest;

namespace trends {

// The locale's short date format with the year written in four digits.
QString ShortDateFormat(const QLocale &locale);
QString ShortDateText(const QLocale &locale, const QDate &date);
// A date, or a date and a time of day, as above; nullopt when it is none.
// The date may hold blanks of its own, as some locales' short dates do.
std::optional<QDateTime> ReadDateText(const QLocale &locale, const QString &text);
// True when text is a date without a time of day.
bool IsDateAlone(const QLocale &locale, const QString &text);
// Week number, Sunday-first, week 1 holding 1 January.
int WeekNumber(const QDate &date);
// Sunday-week boundaries from a to b.
int WeeksBetween(const QDate &a, const QDate &b);

} // namespace trends

// Fills the period table (names, descriptions, labels, buckets, unit names,
// wide or narrow by gWideChart) and the forecast labels.
void FillPeriodTable(PluginContext &ctx, TrendRequest &request);

// Computes the window of the named period ending at endText; sets the
// period state and answers the start (invalid after a logged failure).
QDateTime ComputePeriod(PluginContext &ctx, TrendRequest &request, const QString &periodName, const QString &endText);

// The modulus of week-number legend labels: the last week number of the
// start's year when the window crosses a year end, else the end's week
// number plus 1. Reads gLegendFirst (the start's week number). 0 after a
// logged failure.
qint16 WeeksThisYear(PluginContext &ctx, const TrendRequest &request, const QDateTime &startDate,
                     const QDateTime &endDate);
