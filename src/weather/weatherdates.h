#pragma once
// Dates as the weather documents write them, read into local time.
//
// Accepted: ISO dates with or without a time ("2014-02-26", "2014-02-26
// 21:46:51", "2014-02-26T21:46:51Z", "...-06:00"), US dates with an optional
// 12-hour time ("3/27/13 10:45 AM", "3/27/2013 10:45:00 AM") and a month
// name with a day ("Mar 27"). A time with a zone (Z or an offset) is turned
// into local time; one without is taken as local. Two-digit years 00-29 are
// 2000-2029, 30-99 are 1930-1999. A date without a year takes the year that
// puts it nearest to `today`, so a "Dec 31" read on January 1 stays in the
// old year.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

std::optional<QDateTime> ReadWeatherDate(const QString &text, const QDate &today);

// Weekday numbering of the forecast texts: 1 = Sunday .. 7 = Saturday.
qint16 SundayBasedWeekday(const QDate &date);

// The local time as the row writer keeps issue times: "yyyy-MM-dd HH:mm:ss".
QString IssueTimeText(const QDateTime &when);
