// On-time of on/off tables: the Duration column filled once per row, the
// group sums and their extremes, the chart fill with its carry, and the
// time texts of the statistics table.
#include "onofffixture.h"

#include "web/charts/chartstate.h"
#include "web/charts/ontimebars.h"
#include "web/pages/statistics.h"
#include "web/trends/trendcharts.h"

namespace {

// Puts state changes into an on/off table and checks what the on-time routines make of them:
// seconds to the next change stored per row, sums per hour or day, the largest and smallest sum,
// and the spread of the sums over chart buckets. The helpers each open their own session for a
// call. A row's Duration comes either from BarChartDuration or straight from change(), so the
// grouping, extremes and fill tests need no earlier fill. Some tests repeat a call through
// ChartState or makeTrendCharts. The time texts are checked without a database.
class OnTimeTest : public OnOffFixture
{
protected:
    void duration(const QDateTime &start, const QString &table = QStringLiteral("tblRelay"))
    {
        auto s = open();
        BarChartDuration(ctx, *s, table, QStringLiteral("SampleDate"), start);
    }
    // Durations by row date, in date order ("null" for an empty one).
    QStringList durations(const QString &table = QStringLiteral("tblRelay"))
    {
        QStringList out;
        auto s = open();
        for (const auto &r : s->query(QStringLiteral("SELECT \"SampleDate\", \"Duration\" FROM %1 ORDER BY \"SampleDate\"")
                                          .arg(dbaccess::Dialect::quote(table)))) {
            // The date is left out, so rows are told apart by time only. Null is spelled out to
            // keep a row not yet filled distinct from a duration of 0.
            out << dbaccess::Dialect::toDateTime(r.value(0)).toString(QStringLiteral("HH:mm")) + QLatin1Char('=')
                    + (r.value(1).isNull() ? QStringLiteral("null") : r.value(1).toString());
        }
        return out;
    }
    QList<qint32> extremes(qint16 period, const QDateTime &start, const QDateTime &end)
    {
        auto s = open();
        return BarChartDurationMaxMin(ctx, *s, Relay, QStringLiteral("SampleDate"), period, start, end);
    }
    QList<dbaccess::Row> groups(qint16 period, const QDateTime &start, const QDateTime &end)
    {
        auto s = open();
        // GetGrouping only builds the statement and its bind values; the rows come from running it
        // here on the same session.
        const GroupingQuery q = GetGrouping(ctx, *s, Relay, period, QStringLiteral("SampleDate"), start, end);
        return s->query(q.sql, q.binds);
    }
    bool populate(chart::Values &values, qint16 period, qint32 divisor, qint32 largest)
    {
        auto s = open();
        return PopulateBarChart(ctx, trend, *s, Relay, QStringLiteral("SampleDate"), period, day0, day0.addDays(1), values,
                                divisor, largest);
    }
};

TEST_P(OnTimeTest, DurationIsFilledOncePerRowFromTheWindowsFirstHour)
{
    change(at(10), 1);
    change(at(10, 30), 0);
    change(at(12), 1);
    duration(at(9, 59));
    // Each row gets the seconds to the next change: 10:00 to 10:30 is 1800, 10:30 to 12:00 is
    // 5400. The newest row has no successor and stays null.
    const QStringList first{"10:00=1800", "10:30=5400", "12:00=null"};
    EXPECT_EQ(durations(), first);
    // Nothing new: nothing changes.
    duration(at(9, 59));
    EXPECT_EQ(durations(), first);
    // A new change completes the row before it.
    change(at(13), 0);
    duration(at(9, 59));
    EXPECT_EQ(durations(), (QStringList{"10:00=1800", "10:30=5400", "12:00=3600", "13:00=null"}));
    // A window starting at 12:40 reads from 12:00: rows before keep theirs.
    change(at(14, 15), 1);
    change(at(8), 1);
    change(at(9), 0);
    duration(at(12, 40));
    // 08:00 and 09:00 stay null although later rows follow them, because they lie before 12:00.
    // 13:00 to 14:15 gives 4500.
    EXPECT_EQ(durations(), (QStringList{"08:00=null", "09:00=null", "10:00=1800", "10:30=5400", "12:00=3600",
                                        "13:00=4500", "14:15=null"}));
    EXPECT_TRUE(host->log.empty());
}

TEST_P(OnTimeTest, MissingDurationColumnIsAddedAndFilledInOneCallOnce)
{
    const QString table = QStringLiteral("tblPump");
    createRelay(table, true, false);
    change(at(10), 1, QVariant(), table);
    change(at(11), 0, QVariant(), table);
    duration(at(0), table);
    EXPECT_EQ(durations(table), (QStringList{"10:00=3600", "11:00=null"}));
    // The second call has to find the column and leave it alone: still one Duration and no log
    // line.
    duration(at(0), table);
    EXPECT_EQ(columnNames(table).count(QStringLiteral("Duration")), 1);
    EXPECT_TRUE(host->log.empty());
    // The service does the same.
    change(at(12), 1, QVariant(), table);
    auto s = open();
    makeTrendCharts(ctx)->BarChartDuration(*s, table, QStringLiteral("SampleDate"), at(0));
    EXPECT_EQ(durations(table), (QStringList{"10:00=3600", "11:00=3600", "12:00=null"}));
}

TEST_P(OnTimeTest, MissingTableLogsTheColumnAndTheQuery)
{
    duration(at(0), QStringLiteral("tblNoSuchRelay"));
    // Adding the column and reading the rows fail separately, each with its own line; the failed
    // add does not end the call.
    EXPECT_EQ(logCount(QStringLiteral("AddFieldBar ")), 1);
    EXPECT_EQ(logCount(QStringLiteral("BarChartDuration SELECT")), 1);
}

TEST_P(OnTimeTest, GroupKeysHourlyAndDailyInKeyOrder)
{
    change(at(12, 30), 1, 600);
    change(at(9, 5), 1, 300);
    change(at(9, 40), 1, 200);
    change(at(9, 50), 0, 1000); // off: not counted
    change(at(1, 0, 1), 1, 50);
    change(at(7, 0, 1), 1, QVariant()); // newest: no Duration yet
    const auto hourly = groups(5, day0, day0.addDays(2));
    // Six rows give three groups: 09 sums 300 + 200, while the off row and the row without a
    // Duration add nothing. The keys are zero-padded with the year first, so their text order is
    // also their date order.
    ASSERT_EQ(hourly.size(), 3);
    EXPECT_EQ(hourly[0].value(0).toString(), QStringLiteral("2026/03/04 09"));
    EXPECT_EQ(hourly[0].value(1).toLongLong(), 500);
    EXPECT_EQ(hourly[1].value(0).toString(), QStringLiteral("2026/03/04 12"));
    EXPECT_EQ(hourly[2].value(0).toString(), QStringLiteral("2026/03/05 01"));
    const auto daily = groups(7, day0, day0.addDays(2));
    ASSERT_EQ(daily.size(), 2);
    EXPECT_EQ(daily[0].value(0).toString(), QStringLiteral("2026/03/04"));
    EXPECT_EQ(daily[0].value(1).toLongLong(), 1100);
    EXPECT_EQ(daily[1].value(0).toString(), QStringLiteral("2026/03/05"));
}

struct ExtremesCase
{
    const char *name;
    qint16 period;
    QList<std::pair<int, int>> onRows; // hour, Duration
    qint32 largest, smallest;
};

TEST_P(OnTimeTest, ExtremesPerHourOrDayCapped)
{
    // The cap is the length of the group, 3600 for an hour and 86400 for a day, and it holds for
    // both results: a lone hour of 5400 is largest and smallest at 3600. Rows of one hour are
    // summed first, so 1800 + 600 gives 2400 against 300.
    const QList<ExtremesCase> cases{
        {"none", 5, {}, 0, 0},
        {"one hour of 5400", 5, {{10, 5400}}, 3600, 3600},
        {"two hours", 5, {{10, 1800}, {10, 600}, {12, 300}}, 2400, 300},
        {"one day of 90000", 9, {{3, 90000}}, 86400, 86400},
        {"two rows of one day", 9, {{3, 1000}, {20, 500}}, 1500, 1500},
    };
    for (const ExtremesCase &c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto s = open();
            // Rows left from the case before would add to this case's sums.
            s->exec(QStringLiteral("DELETE FROM \"tblRelay\""));
        }
        change(at(5), 0, 7200); // off rows never count
        for (const auto &[hour, seconds] : c.onRows)
            change(at(hour), 1, seconds);
        EXPECT_EQ(extremes(c.period, day0, day0.addDays(1)), (QList<qint32>{c.largest, c.smallest}));
    }
    EXPECT_TRUE(host->log.empty());
    // The service is the real routine.
    auto s = open();
    // Reads the rows the last case left behind: 1000 + 500 in one day.
    EXPECT_EQ(makeTrendCharts(ctx)->BarChartDurationMaxMin(*s, Relay, QStringLiteral("SampleDate"), 9, day0,
                                                           day0.addDays(1)),
              (QList<qint32>{1500, 1500}));
}

TEST_P(OnTimeTest, ChartMaxFillsDurationsFirstAndFailsToZero)
{
    const QString pump = QStringLiteral("tblPump");
    createRelay(pump);
    change(at(10), 1);
    change(at(10, 20), 0);
    change(at(14), 1, QVariant(), pump);
    change(at(14, 50), 0, QVariant(), pump);
    auto s = open();
    const QList<DiscreteProperty> series{{Relay, 1}, {pump, 2}};
    // No Duration is stored beforehand, so the result depends on the fill: 1200 for the relay,
    // 3000 for the pump, and the larger is returned.
    EXPECT_EQ(ChartState().BarChartMax(ctx, *s, series, QStringLiteral("SampleDate"), 5, day0, day0.addDays(1)), 3000);
    EXPECT_TRUE(host->log.empty());
    const QList<DiscreteProperty> broken{{Relay, 1}, {QStringLiteral("tblNoSuchRelay"), 2}};
    // One table that fails voids the whole result; the relay's 1200 is not returned.
    EXPECT_EQ(BarChartMax(ctx, *s, broken, QStringLiteral("SampleDate"), 5, day0, day0.addDays(1)), 0);
    EXPECT_EQ(logCount(QStringLiteral("BarChartMax")), 1);
}

// 24Hour: 2-minute buckets, 30 per hour. In minutes (divisor 60) with the
// largest on-time 3600 the cap is 60.
struct FillCase
{
    const char *name;
    qint16 period;
    QList<std::pair<QDateTime, int>> onRows;
    qint32 divisor, largest;
    qsizetype size;
    // Expected non-zero runs: first bucket, count, value.
    QList<std::tuple<int, int, int>> runs;
};

TEST_P(OnTimeTest, FillSpreadsGroupsOverTheirBucketsAndCarriesTheRest)
{
    const QDateTime d = day0;
    // An hour's group starts at its hour times 30, so 10:00 is bucket 300. 5400 seconds are 90
    // minutes: 60 fill that hour and 30 go on, alone into 330 to 359, or added to the next group's
    // 10 to make 40. With the largest at 45, 50 minutes are written as 45 and the other 5 appear
    // in no bucket. The daily case sums 7200 and 600 to 130 minutes and writes that to each of the
    // day's 12 buckets.
    const QList<FillCase> cases{
        {"carry into an empty hour", 5, {{d.addSecs(10 * 3600), 5400}, {d.addSecs(12 * 3600), 1200}}, 60, 3600, 721,
         {{300, 30, 60}, {330, 30, 30}, {360, 30, 20}}},
        {"carry into the next group", 5, {{d.addSecs(10 * 3600), 5400}, {d.addSecs(11 * 3600), 600}}, 60, 3600, 721,
         {{300, 30, 60}, {330, 30, 40}}},
        {"largest on-time below the cap", 5, {{d.addSecs(10 * 3600), 3000}}, 60, 45, 721, {{300, 30, 45}}},
        // 2Month: 2-hour buckets, 12 per day; daily keys.
        {"daily keys", 10, {{d.addSecs(3600), 7200}, {d.addSecs(20 * 3600), 600}}, 60, 86400, 100,
         {{0, 12, 130}}},
        // A cap of 0 writes nothing and must end; a carry that meets the
        // end of the array is dropped.
        {"cap 0", 5, {{d.addSecs(10 * 3600), 5400}, {d.addSecs(12 * 3600), 1200}}, 60, 0, 721, {}},
        {"cap 0 at the array's end", 5, {{d.addSecs(10 * 3600), 5400}, {d.addSecs(12 * 3600), 1200}}, 60, 0, 340,
         {}},
    };
    TrendRequest &t = trend;
    t.gBucketSize[5] = 2;
    t.gBucketUnit[5] = QStringLiteral("n");
    t.gBucketSize[10] = 2;
    t.gBucketUnit[10] = QStringLiteral("h");
    for (const FillCase &c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto s = open();
            s->exec(QStringLiteral("DELETE FROM \"tblRelay\""));
        }
        for (const auto &[when, seconds] : c.onRows)
            change(when, 1, seconds);
        chart::Values values(c.size, 0.0);
        // The result is true even where the cap is 0 and nothing is written, since groups were
        // found.
        EXPECT_TRUE(populate(values, c.period, c.divisor, c.largest));
        chart::Values expected(c.size, 0.0);
        for (const auto &[first, count, value] : c.runs)
            for (int i = first; i < first + count; ++i)
                expected[i] = value;
        // Buckets outside the listed runs are expected to be 0, so a write in the wrong place
        // fails as well.
        EXPECT_EQ(values, expected);
    }
    EXPECT_TRUE(host->log.empty());
}

TEST_P(OnTimeTest, FillWithoutGroupsOrPastSixteenBits)
{
    trend.gBucketSize[5] = 2;
    trend.gBucketUnit[5] = QStringLiteral("n");
    chart::Values values(721, 0.0);
    change(at(10), 0, 600);
    // Only an off row exists, so there is no group: the result is false and the array stays
    // untouched. The temporary session lives until the whole call has ended.
    EXPECT_FALSE(ChartState().PopulateBarChart(ctx, trend, *open(), Relay, QStringLiteral("SampleDate"), 5, day0,
                                               day0.addDays(1), values, 60, 3600));
    EXPECT_EQ(values, chart::Values(721, 0.0));
    // Seconds as the unit: 40000 does not fit the series; the group before
    // stays written.
    change(at(9), 1, 1200);
    change(at(11), 1, 40000);
    // 40000 is above 32767, the 16-bit maximum. The failure is logged, yet the call returns true,
    // with 9:00 (bucket 270) written and 11:00 (bucket 330) left at 0.
    EXPECT_TRUE(populate(values, 5, 1, 50000));
    EXPECT_EQ(values[270], 1200);
    EXPECT_EQ(values[330], 0);
    EXPECT_EQ(logCount(QStringLiteral("PopulateBarChart")), 1);
    // A divisor of 0 takes the error path too.
    EXPECT_FALSE(populate(values, 5, 0, 3600));
    EXPECT_EQ(logCount(QStringLiteral("PopulateBarChart")), 2);
}

TEST(FormatTimeTest, ClockLikeTexts)
{
    PluginContext ctx;
    // The first part is not padded and the later ones have two digits: 65 gives 1:05, and 3725 =
    // 3600 + 120 + 5 gives 1:02:05. Below an hour the minutes lead, even when they are 0, and
    // hours run on past 24.
    const QList<std::pair<qint32, const char *>> cases{
        {0, "0:00"},    {5, "0:05"},       {45, "0:45"},       {59, "0:59"},       {60, "1:00"},
        {65, "1:05"},   {600, "10:00"},    {3599, "59:59"},    {3600, "1:00:00"},  {3725, "1:02:05"},
        {86400, "24:00:00"}, {90000, "25:00:00"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(FormatTime(ctx, seconds), QString::fromLatin1(text)) << seconds;
}

VORLANTA_BOTH_PROVIDERS(OnTimeTest);

} // namespace
