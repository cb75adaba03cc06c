#pragma once
// Dates of on/off rows as wall-clock seconds: the local time as written,
// counted from 1970-01-01 00:00 of the same clock, so a day is always
// 86400 seconds whatever the zone does. Reading a year of rows this way
// never asks the zone database (a local QDateTime per row does, and costs
// more than the rest of the work).

#include "platform/database/dialect.h"

#include <QDateTime>
#include <QVariant>
#include <optional>

namespace wallclock {

inline qint64 seconds(const QDate &d, const QTime &t)
{
    return (d.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400 + t.msecsSinceStartOfDay() / 1000;
}

inline qint64 seconds(const QDateTime &when)
{
    return seconds(when.date(), when.time());
}

// A stored date: the text 'YYYY-MM-DD HH:MM:SS' read directly, anything
// else through the dialect's reader; nullopt when it is no date.
inline std::optional<qint64> secondsOf(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::QString) {
        const QString s = stored.toString();
        const auto digits = [&s](int at, int n, int &out) {
            out = 0;
            for (int i = at; i < at + n; ++i) {
                const QChar c = s.at(i);
                if (!c.isDigit())
                    return false;
                out = out * 10 + c.digitValue();
            }
            return true;
        };
        int y, mo, d, h, mi, se;
        if (s.size() == 19 && s.at(4) == u'-' && s.at(7) == u'-' && s.at(10) == u' ' && s.at(13) == u':'
            && s.at(16) == u':' && digits(0, 4, y) && digits(5, 2, mo) && digits(8, 2, d) && digits(11, 2, h)
            && digits(14, 2, mi) && digits(17, 2, se)) {
            const QDate date(y, mo, d);
            const QTime time(h, mi, se);
            if (date.isValid() && time.isValid())
                return seconds(date, time);
        }
    } else if (stored.typeId() == QMetaType::QDateTime) {
        // A timestamp without zone: its fields are the time as written.
        const QDateTime dt = stored.toDateTime();
        if (dt.isValid())
            return seconds(dt);
        return std::nullopt;
    }
    const QDateTime dt = dbaccess::Dialect::toDateTime(stored);
    if (!dt.isValid())
        return std::nullopt;
    return seconds(dt);
}

} // namespace wallclock
