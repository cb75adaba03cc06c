/*
 * Turns date texts of several notations into local date-times and formats dates for the row.
 * ReadWeatherDate tries the parsers from ISO through US to month and day; the first that accepts
 * the text wins, and an empty result means none did.
 */
#include "weather/weatherdates.h"

#include <QLocale>
#include <array>

namespace {

std::optional<QDateTime> isoDate(const QString &t)
{
    QDateTime d = QDateTime::fromString(t, Qt::ISODate);
    if (!d.isValid()) {
        // A blank in place of the "T" of an ISO time.
        QString withT = t;
        // Index 10 is the place right after "yyyy-MM-dd", so the blank in "2014-02-26 21:46:51" is
        // replaced; a bare date is too short to be touched.
        if (withT.size() > 10 && withT.at(10) == QLatin1Char(' '))
            withT[10] = QLatin1Char('T');
        d = QDateTime::fromString(withT, Qt::ISODate);
    }
    if (!d.isValid())
        return std::nullopt;
    if (d.timeSpec() != Qt::LocalTime)
        d = d.toLocalTime();
    return d;
}

std::optional<QDateTime> usDate(const QString &t)
{
    static constexpr std::array<const char *, 8> formats{
        "M/d/yyyy h:mm:ss AP", "M/d/yyyy h:mm AP", "M/d/yyyy H:mm:ss", "M/d/yyyy",
        "M/d/yy h:mm:ss AP",   "M/d/yy h:mm AP",   "M/d/yy H:mm:ss",   "M/d/yy"};
    const QLocale c = QLocale::c();
    for (const char *f : formats) {
        const QString format = QString::fromLatin1(f);
        // Upper case lets "10:45 am" match as well.
        QDateTime d = c.toDateTime(t.toUpper(), format);
        if (!d.isValid())
            continue;
        // Qt reads a two-digit year into the 1900s: 13 arrives as 1913 and becomes 2013, while 45
        // stays 1945.
        if (!format.contains(QLatin1String("yyyy")) && d.date().year() < 1930)
            d = d.addYears(100);
        return d;
    }
    return std::nullopt;
}

std::optional<QDateTime> monthDay(const QString &t, const QDate &today)
{
    const QLocale c = QLocale::c();
    for (const char *f : {"MMM d", "MMMM d"}) {
        const QDate plain = c.toDate(t, QString::fromLatin1(f));
        if (!plain.isValid())
            continue;
        QDate best;
        // For "Dec 31" on 2015-01-01, the candidates lie 1, 364 and 730 days away, so 2014 wins.
        // On a tie the earlier year stays.
        for (int y = today.year() - 1; y <= today.year() + 1; ++y) {
            const QDate d(y, plain.month(), plain.day());
            if (d.isValid() && (!best.isValid() || qAbs(d.daysTo(today)) < qAbs(best.daysTo(today))))
                best = d;
        }
        if (best.isValid())
            return QDateTime(best, QTime(0, 0));
    }
    return std::nullopt;
}

} // namespace

std::optional<QDateTime> ReadWeatherDate(const QString &text, const QDate &today)
{
    const QString t = text.simplified();
    if (t.isEmpty())
        return std::nullopt;
    if (auto d = isoDate(t))
        return d;
    if (auto d = usDate(t))
        return d;
    return monthDay(t, today);
}

qint16 SundayBasedWeekday(const QDate &date)
{
    // Qt counts Monday 1 to Sunday 7: Sunday gives 7 % 7 + 1 = 1, Saturday 6 + 1 = 7.
    return qint16(date.dayOfWeek() % 7 + 1);
}

QString IssueTimeText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
