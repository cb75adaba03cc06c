// The StartDate of a chart row read back as a date: the quick reading of the
// common shapes gives what the general parser gives, in every shape and in
// a zone whose clock skips and repeats an hour; with the cache of hourly
// offsets as without it, across the changes of several zones.
#include "platform/database/dialect.h"
#include "web/charts/groupchartwork.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <time.h>

namespace {

// The reading without the quick path: stored dates first, then bucket texts.
QDateTime parsed(const QVariant &v)
{
    const QDateTime stored = dbaccess::Dialect::toDateTime(v);
    if (stored.isValid())
        return stored;
    const QString text = v.toString().trimmed();
    for (const char *format : {"yyyy/MM/dd HH:mm:ss", "yyyy/MM/dd HH:mm", "yyyy/MM/dd"}) {
        const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(format));
        if (dt.isValid())
            return dt;
    }
    return QDateTime();
}

class ZoneGuard
{
public:
    explicit ZoneGuard(const char *zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneGuard()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

TEST(RowDateTest, QuickShapesReadAsTheParserReadsThem)
{
    const char *texts[] = {
        "2026/03/29 00:00", "2026/03/29 07:40:00", "2026-03-29 07:41:09", "2026/12/31 23:58",
        "2024/02/29 12:00", "2026-02-29 12:00:00", "2026/02/29 12:00", "2026/13/01 00:00", "2026/01/01 24:00",
        "2026/01/01 23:60", "2026-01-01 23:59:60", "2026/0a/01 00:00", " 2026/01/01 00:00", "2026/01/01 00:00 ",
        "0999/01/01 00:00", "2026/01/01", "2026/01/01 ", "2026-01-01T10:00:00", "2026-01-01 10:00",
        "2026-01-01 9:05", "2026-01-01 10:00:00.250", "2026/01-01 00:00", "2026-01-01 10:00:00+01",
        // Skipped and repeated local hours in Europe and the US.
        "2026/03/29 02:00", "2026/03/29 02:30:00", "2026-03-29 02:37:10", "2026/10/25 02:00", "2026-10-25 02:15:00",
        "2026/03/08 02:00", "2026-03-08 02:30:00", "2026/11/01 01:30",
    };
    for (const char *zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
        ZoneGuard guard(zone);
        groupchart::LocalHours hours;
        groupchart::LocalHours rowHours;
        groupchart::SourceRows rows;
        for (const char *t : texts) {
            const QVariant v = QString::fromLatin1(t);
            const QDateTime expected = parsed(v);
            for (groupchart::LocalHours *cache : {static_cast<groupchart::LocalHours *>(nullptr), &hours}) {
                const QDateTime got = groupchart::RowDate(v, cache);
                const char *how = cache ? " (hour cache)" : "";
                EXPECT_EQ(got.isValid(), expected.isValid()) << zone << " " << t << how;
                if (expected.isValid()) {
                    EXPECT_EQ(got, expected) << zone << " " << t << how;
                    EXPECT_EQ(got.date(), expected.date()) << zone << " " << t << how;
                    EXPECT_EQ(got.time(), expected.time()) << zone << " " << t << how;
                }
            }
            // Last: its conversions settle repeated hours for the ones after.
            rows.add(dbaccess::RowView(dbaccess::Row{v, 1}), rowHours);
            EXPECT_EQ(rows.wall.back(), expected.isValid() ? groupchart::WallSeconds(expected) : groupchart::SourceRows::NoDate)
                << zone << " " << t << " (chart rows)";
        }
    }
}

struct TransitionCase
{
    const char *zone;
    QDate day; // the clocks change that day
};

void PrintTo(const TransitionCase &c, std::ostream *os)
{
    *os << c.zone << " " << c.day.toString(Qt::ISODate).toStdString();
}

class RowDateTransitions : public ::testing::TestWithParam<TransitionCase> {};

// Every 7 minutes from the day before a change to the day after, in both
// shapes, in time order and backwards (the cache fills in either order):
// the same moment, fields and bucket numbers as the plain reading.
TEST_P(RowDateTransitions, CachedOffsetsGiveTheSameDatesAndBuckets)
{
    const TransitionCase &c = GetParam();
    ZoneGuard guard(c.zone);
    QStringList texts;
    for (int minute = 0; minute < 3 * 24 * 60; minute += 7) {
        const QDate d = c.day.addDays(minute / (24 * 60) - 1);
        const QTime t(minute / 60 % 24, minute % 60, minute % 3 == 0 ? 30 : 0);
        texts << d.toString(QStringLiteral("yyyy-MM-dd ")) + t.toString(QStringLiteral("HH:mm:ss"))
              << d.toString(QStringLiteral("yyyy/MM/dd ")) + t.toString(QStringLiteral("HH:mm"));
    }
    const QDateTime origin = parsed(QStringLiteral("%1 00:00:00").arg(c.day.addDays(-1).toString(Qt::ISODate)));
    ASSERT_TRUE(origin.isValid());
    for (bool backwards : {false, true}) {
        groupchart::LocalHours hours;
        // The rows as the chart reads them: wall-clock seconds and the
        // bucket numbers taken from them.
        groupchart::LocalHours rowHours;
        groupchart::SourceRows rows;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QString &text = texts.at(backwards ? texts.size() - 1 - i : i);
            const QDateTime expected = parsed(text);
            const QDateTime got = groupchart::RowDate(text, &hours);
            ASSERT_EQ(got.isValid(), expected.isValid()) << c.zone << " " << text.toStdString();
            rows.add(dbaccess::RowView(dbaccess::Row{text, 1}), rowHours);
            ASSERT_EQ(rows.wall.back() != groupchart::SourceRows::NoDate, expected.isValid()) << c.zone << " " << text.toStdString();
            if (!expected.isValid())
                continue;
            EXPECT_EQ(rows.wall.back(), groupchart::WallSeconds(expected)) << c.zone << " " << text.toStdString();
            EXPECT_EQ(QDateTime::fromSecsSinceEpoch(rows.wall.back(), QTimeZone::utc()).time(), expected.time())
                << c.zone << " " << text.toStdString();
            EXPECT_EQ(got, expected) << c.zone << " " << text.toStdString();
            EXPECT_EQ(got.date(), expected.date()) << c.zone << " " << text.toStdString();
            EXPECT_EQ(got.time(), expected.time()) << c.zone << " " << text.toStdString();
            for (QChar unit : {u'n', u'h', u'd'})
                EXPECT_EQ(groupchart::DateDiff(unit, origin, got), groupchart::DateDiff(unit, origin, expected))
                    << c.zone << " " << text.toStdString() << " unit " << char(unit.unicode());
        }
    }
}

// Day buckets: each row an hour of its own, checked on its own; the same
// dates across both changes, also where the clock changes at midnight and a
// day's bucket text names a time that does not exist (Santiago).
TEST(RowDateTest, DailyRowsReadAsTheParserReadsThem)
{
    for (const char *zone : {"Europe/Berlin", "America/Santiago"}) {
        ZoneGuard guard(zone);
        groupchart::LocalHours hours;
        groupchart::LocalHours rowHours;
        groupchart::SourceRows rows;
        for (QDate d(2026, 1, 1); d < QDate(2027, 1, 1); d = d.addDays(1)) {
            for (const QString &text : {d.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" 02:30"),
                                        d.toString(QStringLiteral("yyyy/MM/dd"))}) {
                const std::string what = std::string(zone) + " " + text.toStdString();
                const QDateTime expected = parsed(text);
                const QDateTime got = groupchart::RowDate(text, &hours);
                ASSERT_EQ(got.isValid(), expected.isValid()) << what;
                EXPECT_EQ(got, expected) << what;
                EXPECT_EQ(got.date(), expected.date()) << what;
                EXPECT_EQ(got.time(), expected.time()) << what;
                rows.add(dbaccess::RowView(dbaccess::Row{text, 1}), rowHours);
                EXPECT_EQ(rows.wall.back(),
                          expected.isValid() ? groupchart::WallSeconds(expected) : groupchart::SourceRows::NoDate)
                    << what;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zones, RowDateTransitions,
    ::testing::Values(TransitionCase{"Europe/Berlin", QDate(2026, 3, 29)}, TransitionCase{"Europe/Berlin", QDate(2026, 10, 25)},
                      TransitionCase{"America/New_York", QDate(2026, 3, 8)},
                      TransitionCase{"America/New_York", QDate(2026, 11, 1)},
                      // Half-hour changes, at 2:00 in spring and autumn.
                      TransitionCase{"Australia/Lord_Howe", QDate(2026, 4, 5)},
                      TransitionCase{"Australia/Lord_Howe", QDate(2026, 10, 4)},
                      // A change at midnight: the day starts at 01:00.
                      TransitionCase{"America/Santiago", QDate(2026, 9, 6)}),
    [](const auto &info) {
        QString name = QString::fromLatin1(info.param.zone) + info.param.day.toString(QStringLiteral("MMdd"));
        name.remove(QLatin1Char('/'));
        return name.toStdString();
    });

} // namespace
