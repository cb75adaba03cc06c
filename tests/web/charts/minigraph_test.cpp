// The mini graph of a statistics row. The strip's query runs on both
// databases (through the session routine); the routine that the page calls
// is checked on SQLite, where it draws, and with UseSQL, where it does not.
#include "groupchartfixture.h"
#include "core/vbconvert.h"
#include "web/charts/minigraph.h"
#include "web/pages/statistics.h"
#include "web/trends/trendcharts.h"

#include <QScopeGuard>
#include <functional>
#include <time.h>

namespace {

const QString R1 = QStringLiteral("R1");
const QString kTable = QStringLiteral("Temperature");

// Tests compare the HTML character by character, so the spaces around SRC and before the equals
// signs are part of the expected text.
QString img(int level, int width, int height)
{
    return QStringLiteral("<img SRC = '/motion/TEMP%1.JPG' width ='%2' height='%3'>").arg(level).arg(width).arg(height);
}

QString gap(int width)
{
    return QStringLiteral("<img SRC = '/motion/TEMPBLACK.JPG' width ='%1' height='1'>").arg(width);
}

// Rows store hundredths, so 1500 is drawn as 15. With the settings below, a bar's height is its
// place between the row's min and max times 16, and its colour level is its place on the scale
// times 256, cut to a step of 16. On the scale 0 to 40, 15 gives level 96, and between 10 and 20
// it is 8 pixels high.
class MiniGraphTest : public GroupChartFixture
{
protected:
    void SetUp() override
    {
        GroupChartFixture::SetUp();
        if (IsSkipped())
            return;
        ctx.settings.MaxVerticalPixels = 16;
        ctx.settings.GraphColorBase = QStringLiteral("motion/TEMP");
        trend.gImageBase = QStringLiteral("/");
        scale(0, 40);
    }

    // Sets the colour scale only. The min and max passed to strip and drawGraph set the bar
    // heights and are independent of it.
    void scale(float min, float max)
    {
        trend.gScaleMin = min;
        trend.gScaleMax = max;
        trend.gScaleRange = max - min;
    }

    // An end before the start marks a period without a window, whose times of day are folded onto
    // one day; its strip begins at midnight of 1 January 2000.
    QDateTime stripStart() const
    {
        const TrendRequest &t = trend;
        return t.gEndDate < t.gStartDate ? QDateTime(QDate(2000, 1, 1), QTime(0, 0)) : t.gStartDate;
    }

    // The strip through the session routine on the provider under test; on
    // SQLite the page's routine must give the same.
    QString strip(const QString &column, float min, float max, const QString &aggregate = QStringLiteral("Avg"),
                  const QString &table = kTable)
    {
        // Follows the steps one by one: the aggregate name is turned into its SQL form, the
        // buckets are read, and the strip is built from them. A refused aggregate or a failed read
        // leaves parts empty.
        QString parts;
        if (const auto agg = GraphAggregate(aggregate)) {
            auto s = open();
            if (const auto buckets = ReadGraphBuckets(ctx, trend, *s, table, *agg, column))
                parts = BuildGraphStrip(ctx, trend, *buckets, stripStart(), min, max);
        }
        // The comparison also covers the refused and failed cases, where both ways must give an
        // empty string. It makes each call on SQLite run its query twice, which tests that count
        // debug lines have to allow for.
        if (!postgres()) {
            EXPECT_EQ(DrawGraph(ctx, trend, db->name(), table, aggregate, column, min, max), parts);
        }
        return parts;
    }

    // The page's routine on SQLite only (with UseSQL it draws nothing).
    QString drawGraph(const QString &column, float min, float max, const QString &aggregate = QStringLiteral("Avg"),
                      const QString &table = kTable)
    {
        return DrawGraph(ctx, trend, db->name(), table, aggregate, column, min, max);
    }

    QDateTime at(int minutes) const { return start().addSecs(qint64(minutes) * 60); }
};

TEST_P(MiniGraphTest, UseSqlDrawsNothingAndOpensNothing)
{
    row(at(5), {1500});
    ctx.settings.UseSQL = true;
    // The folder does not exist, so the empty log below is the sign that opening the database was
    // not even tried.
    ctx.settings.Database = appDir.filePath(QStringLiteral("no/such/folder/x.db"));
    EXPECT_EQ(DrawGraph(ctx, trend, ctx.settings.Database, kTable, QStringLiteral("Avg"), R1, 10, 20), QString());
    EXPECT_TRUE(host->log.empty());
}

TEST_P(MiniGraphTest, NoNonZeroReadingGivesAnEmptyStrip)
{
    // The three rows drop out for different reasons: zero is filtered, NULL does not pass a
    // comparison with zero, and the last lies an hour before the window.
    row(at(5), {0});
    row(at(25), {QVariant()});
    row(start().addSecs(-3600), {1500}); // outside the window
    EXPECT_EQ(strip(R1, 10, 20), QString());
}

TEST_P(MiniGraphTest, ConstantRowIsOneGapAsWideAsTheStrip)
{
    row(at(5), {1500});
    row(at(300), {1500});
    // A max equal to or below the min leaves no range to place a height in, so the strip is one
    // gap over the full width: 144 buckets of 2 pixels are 288.
    EXPECT_EQ(strip(R1, 15, 15), gap(288));
    EXPECT_EQ(strip(R1, 15, 14), gap(288));
}

// 24Hour narrow: 10-minute buckets, 144 of them on 288 pixels (2 each).
TEST_P(MiniGraphTest, TwoMissingBucketsAndEqualHeightsMerge)
{
    row(at(1), {1000});  // bucket 0: height 1
    row(at(12), {1050}); // bucket 1: height 1 (0.8 rounds to 1), another colour
    row(at(45), {2000}); // bucket 4, after buckets 2 and 3 missing: height 16
    row(at(52), {2000}); // bucket 5
    row(at(63), {1500}); // bucket 6: height 8
    // On this narrow scale 10 has level 0, 10.5 has level 128, and 15 and 20 lie above the top and
    // get 240. The first two buckets still become one image 4 pixels wide, since equal height
    // decides the merge and the first bucket's colour is kept. Buckets 5 and 6 share a colour but
    // differ in height, so they stay apart.
    scale(10, 11);
    EXPECT_EQ(strip(R1, 10, 20),
              img(0, 4, 1) + gap(4) + img(240, 4, 16) + img(240, 2, 8));
}

TEST_P(MiniGraphTest, FirstGapAndAFractionalCarry)
{
    // Month narrow: 2-hour buckets from 15:00, so the first bucket (18:00)
    // lies 1.5 buckets in: one bucket of gap, half a bucket carried.
    period(QStringLiteral("Month"));
    // Gives each bucket exactly 2 pixels, so the expected widths can be counted in buckets.
    trend.gGraphPixels = qint16(trend.gDataPoints * 2);
    row(at(4 * 60 + 30), {1000}); // 19:30 -> 18:00
    row(at(5 * 60 + 30), {1000}); // 20:30 -> 20:00
    row(at(11 * 60 + 30), {2000}); // 02:30 -> 02:00: 22:00 and 00:00 missing
    row(at(15 * 60 + 10), {1000}); // 06:10 -> 06:00: 04:00 missing
    // The gaps are 1, 2 and 1 buckets wide, thus 2, 4 and 2 pixels. The half bucket carried from
    // the first gap does not add up to a whole one, so it widens none of them. On the scale 0 to
    // 40 the value 10 has level 64 and 20 has level 128.
    EXPECT_EQ(strip(R1, 10, 20), gap(2) + img(64, 4, 1) + gap(4) + img(128, 2, 16) + gap(2) + img(64, 2, 1));
}

TEST_P(MiniGraphTest, ColourLevels)
{
    // The colour scale runs from 10 to 30 while the heights use 0 to 40. So 20 is halfway up the
    // colours (128), and 29.99 gives 255.87, cut down to 240; just the exact top reaches 256.
    scale(10, 30);
    struct Case
    {
        int stored;
        int image;
    };
    const Case cases[] = {
        {500, 0},   // below the scale
        {1000, 0},  // at its bottom
        {2000, 128},
        {2999, 240},
        {3000, 256}, // at its top
        {3100, 240}, // above it: a type outside the scale
    };
    for (const Case &c : cases) {
        // All cases use the same time, so a row left from the case before would be averaged into
        // this one.
        open()->exec(QStringLiteral("DELETE FROM \"Temperature\""));
        row(at(5), {c.stored});
        // The height is worked out from the stored hundredths: 500 is 5, and 5 * 16 / 40 gives 2
        // pixels; 2999 gives 11.996, rounded to 12.
        EXPECT_EQ(strip(R1, 0, 40), img(c.image, 2, int(RoundHalfEven(c.stored / 100.0f * 16 / 40))))
            << c.stored;
    }
}

TEST_P(MiniGraphTest, AggregatesReachSqlOnlyAsMinMaxOrAvg)
{
    debugOn();
    // Both rows fall into bucket 0, so the aggregate shows in the height: the average 15 gives 8,
    // the minimum 12 gives 3.2 and so 3, the maximum 18 gives 12.8 and so 13.
    row(at(1), {1200});
    row(at(2), {1800});
    struct Case
    {
        const char *aggregate;
        int height; // rowMin 10, rowMax 20; 0: refused
    };
    // None has to stay the first case, because the check after the loop reads the first logged
    // query as its query. Names are matched exactly: avg in lower case is refused like any other
    // text.
    const Case cases[] = {
        {"None", 8}, {"Avg", 8}, {"Min", 3}, {"Max", 13},
        {"", 0}, {"avg", 0}, {"Sum", 0}, {"Avg) FROM \"Temperature\" --", 0},
    };
    for (const Case &c : cases) {
        const QString aggregate = QString::fromUtf8(c.aggregate);
        // Counted before the strip, since the log keeps the queries of earlier cases. An unchanged
        // count shows that the name was refused before a query was made.
        const int queries = int(debugLines(QStringLiteral("DrawGraph Query=")).size());
        const QString html = strip(R1, 10, 20, aggregate);
        if (c.height == 0) {
            EXPECT_EQ(html, QString()) << c.aggregate;
            EXPECT_EQ(debugLines(QStringLiteral("DrawGraph Query=")).size(), queries) << "no query for " << c.aggregate;
            // The refusal is logged by the page's routine, which strip calls on SQLite only.
            if (!postgres()) {
                EXPECT_TRUE(host->logged(QStringLiteral(" DrawGraph: refused aggregate '") + aggregate + QLatin1Char('\'')));
            }
        } else {
            // Only the height at the end of the tag is compared; colour and width are the subject
            // of other tests.
            EXPECT_TRUE(html.endsWith(QStringLiteral("height='%1'>").arg(c.height))) << c.aggregate << html.toStdString();
        }
    }
    const QString none = debugLines(QStringLiteral("DrawGraph Query=")).value(0);
    EXPECT_TRUE(none.contains(QStringLiteral("AVG(\"R1\") AS \"Temp\""))) << none.toStdString();
}

TEST_P(MiniGraphTest, ForecastRowBucketsOverTime)
{
    debugOn();
    createTable(QStringLiteral("Forecast"), QStringLiteral("Time"), {QStringLiteral("v_Temp")});
    // Minute 25 lies in bucket 2, so two empty buckets (4 pixels) come before the bar. The second
    // row lies ten minutes before the window and must not show.
    insert(QStringLiteral("Forecast"), QStringLiteral("Time"), at(25), {QStringLiteral("v_Temp")}, {1500});
    insert(QStringLiteral("Forecast"), QStringLiteral("Time"), start().addSecs(-600), {QStringLiteral("v_Temp")}, {1500});
    EXPECT_EQ(strip(QStringLiteral("v_Temp"), 10, 20, QStringLiteral("Avg"), QStringLiteral("Forecast")),
              gap(4) + img(96, 2, 8));
    const QString sql = debugLines(QStringLiteral("DrawGraph Query=")).value(0);
    auto s = open();
    // The expected expression comes from the dialect under test, so the same check holds for both
    // providers.
    const QString bucket = s->dialect().bucketExpression(trend.BucketExpression, QStringLiteral("Time"));
    // The bucket is computed from Time but still named SampleDate in the result, so only the
    // source column differs from a sensor table's query.
    EXPECT_TRUE(sql.startsWith(QStringLiteral("DrawGraph Query=SELECT ") + bucket + QStringLiteral(" AS \"SampleDate\", ")))
        << sql.toStdString();
    EXPECT_TRUE(sql.contains(QStringLiteral("\"Time\" >= ? AND \"Time\" < ?")));
    EXPECT_TRUE(sql.endsWith(QStringLiteral(" GROUP BY ") + bucket + QStringLiteral(" ORDER BY ") + bucket));
    EXPECT_FALSE(sql.contains(QStringLiteral("SampleDate\" >=")));
}

TEST_P(MiniGraphTest, ProfilePeriodHasNoWindowAndStartsIn2000)
{
    debugOn();
    period(QStringLiteral("Daily")); // narrow: 10-minute buckets of one folded day
    row(QDateTime(QDate(2025, 6, 1), QTime(0, 31)), {1000});
    row(QDateTime(QDate(2026, 3, 5), QTime(0, 35)), {2000}); // the same bucket, another day
    row(QDateTime(QDate(2026, 1, 9), QTime(0, 40)), {2000});
    // The first two rows share the bucket from 00:30 although they lie months apart: their average
    // 15 gives level 96 and height 8. The three buckets since midnight make the gap of 6 pixels.
    EXPECT_EQ(strip(R1, 10, 20), gap(6) + img(96, 2, 8) + img(128, 2, 16));
    const QString sql = debugLines(QStringLiteral("DrawGraph Query=")).value(0);
    // Without a window the query has no date condition, and the filter on zero stands alone in the
    // WHERE clause.
    EXPECT_FALSE(sql.contains(QStringLiteral(">=")));
    EXPECT_TRUE(sql.contains(QStringLiteral("WHERE \"R1\" <> 0 GROUP BY")));
}

TEST_P(MiniGraphTest, MissingColumnIsNotRepairedOtherErrorsAreOnce)
{
    debugOn();
    row(at(5), {1500});
    struct Case
    {
        const char *table;
        const char *column;
        const char *dateField;
        bool repaired;
    };
    // Each case has exactly one wrong name. The last sets SampleDate again, so that the missing
    // table is its only fault.
    const Case cases[] = {
        {"Temperature", "R9", "SampleDate", false}, // no such column
        {"Temperature", "R1", "Stamp", false},      // no such date column
        {"Nowhere", "R1", "SampleDate", true},      // no such table
    };
    for (const Case &c : cases) {
        ctx.settings.DateFieldName = QString::fromLatin1(c.dateField);
        const auto fixes = debugLines(QStringLiteral("FixTable field")).size();
        const auto errors = debugLines(QStringLiteral("Draw Graph SQL Error")).size();
        EXPECT_EQ(strip(QString::fromLatin1(c.column), 10, 20, QStringLiteral("Avg"), QString::fromLatin1(c.table)),
                  QString()) << c.table << c.column;
        const int runs = postgres() ? 1 : 2; // the page's routine as well on SQLite
        // A table repair is tried once per run, and only where the table itself is missing.
        EXPECT_EQ(debugLines(QStringLiteral("FixTable field")).size() - fixes, c.repaired ? runs : 0)
            << c.table << c.column;
        // One error line per run shows that the failed query is not repeated, not even after the
        // repair.
        EXPECT_EQ(debugLines(QStringLiteral("Draw Graph SQL Error")).size() - errors, runs) << c.table << c.column;
    }
    EXPECT_TRUE(debugLines(QStringLiteral("FixTable field")).value(0).startsWith(QStringLiteral("FixTable field Nowhere.R1 from error ")));
    // A failed query is reported in the debug file and does not reach the host log under the
    // routine's name.
    EXPECT_FALSE(host->logged(QStringLiteral(" DrawGraph:")));
}

TEST_P(MiniGraphTest, DrawingFaultsTakeTheErrorPath)
{
    if (postgres())
        GTEST_SKIP() << "with UseSQL the page draws no mini graphs";
    row(at(5), {1500});
    row(at(45), {1600});
    struct Case
    {
        const char *what;
        std::function<void(TrendRequest &)> arrange;
        const char *logged;
        bool empty;
    };
    // Rows at minutes 5 and 45 leave buckets 1 to 3 missing. With one data point on 20000 pixels a
    // bucket is 20000 pixels wide, so that gap would need 60000, beyond the 32767 of a signed
    // 16-bit number. With bucket size 0 GetMissingSamples logs the fault itself and a strip still
    // comes out.
    const Case cases[] = {
        {"zero colour range", [](TrendRequest &t) { t.gScaleRange = 0; }, " DrawGraph:", true},
        {"no buckets", [](TrendRequest &t) { t.gDataPoints = 0; }, " DrawGraph:", true},
        {"16-bit gap width", [](TrendRequest &t) { t.gDataPoints = 1; t.gGraphPixels = 20000; }, " DrawGraph:", true},
        {"bucket size 0", [](TrendRequest &t) { t.gBucketSize[t.gPeriodIndex] = 0; }, " GetMissingSamples:", false},
    };
    for (const Case &c : cases) {
        // Window and scale are set anew because the cases all change the same request.
        period(QStringLiteral("24Hour"));
        scale(0, 40);
        c.arrange(trend);
        // Emptied for each case, as three of them look for the same message and an earlier one
        // would satisfy the check.
        host->log.clear();
        const QString html = drawGraph(R1, 10, 20);
        EXPECT_EQ(html.isEmpty(), c.empty) << c.what;
        EXPECT_TRUE(host->logged(QString::fromLatin1(c.logged))) << c.what;
    }
}

TEST_P(MiniGraphTest, NamesAndImagePathAreSafe)
{
    if (postgres())
        GTEST_SKIP() << "with UseSQL the page draws no mini graphs";
    row(at(5), {1500});
    // The SRC value stands in single quotes, so an unescaped quote in the setting would end it
    // there. Quote and angle brackets must come out as entities, followed by level 96 for the
    // value 15.
    ctx.settings.GraphColorBase = QStringLiteral("x'><script>y");
    const QString html = drawGraph(R1, 10, 20);
    EXPECT_EQ(html, QStringLiteral("<img SRC = '/x&#39;&gt;&lt;script&gt;y96.JPG' width ='2' height='8'>"));
    host->log.clear();
    // A column name that holds a quote gives no strip and a log entry; the table name with a
    // semicolon below gives no strip either.
    EXPECT_EQ(drawGraph(QStringLiteral("R1\" FROM x; --"), 10, 20), QString());
    EXPECT_TRUE(host->logged(QStringLiteral(" DrawGraph:")));
    EXPECT_EQ(drawGraph(R1, 10, 20, QStringLiteral("Avg"), QStringLiteral("Temperature; DROP")), QString());
    // The single row is still there, so neither name changed the table.
    EXPECT_EQ(rows(kTable, {R1}).size(), 1);
    // A database that is not one of the configured two is not opened.
    host->log.clear();
    EXPECT_EQ(DrawGraph(ctx, trend, appDir.filePath(QStringLiteral("other.db")), kTable, QStringLiteral("Avg"), R1, 10, 20),
              QString());
    EXPECT_TRUE(host->logged(QStringLiteral(" DrawGraph:")));
    // SQLite normally creates a missing file when it opens one, so the absent file shows that no
    // open took place.
    EXPECT_FALSE(QFile::exists(appDir.filePath(QStringLiteral("other.db"))));
}

TEST_P(MiniGraphTest, MissingSamplesCountBucketsAndMoveTheNextTime)
{
    // 10-minute buckets.
    QDateTime next;
    const QDateTime t0(QDate(2026, 3, 5), QTime(10, 0));
    // The time comes first and the expected time second: 10:30 against 10:00 is three buckets of
    // ten minutes. The next expected time becomes one bucket after the first argument, 10:40.
    EXPECT_FLOAT_EQ(GetMissingSamples(ctx, trend, t0.addSecs(1800), t0, next), 3);
    EXPECT_EQ(next, t0.addSecs(2400));
    // A time before the expected one gives a negative count: 10:00 against 10:20 is -2.
    EXPECT_FLOAT_EQ(GetMissingSamples(ctx, trend, t0, t0.addSecs(1200), next), -2);
    EXPECT_FLOAT_EQ(GetMissingSamples(ctx, trend, t0.addSecs(5 * 60 + 59), t0.addSecs(59), next), 0.5f);
    // An unknown unit has to return 0, log the fault and leave the next time as the last good call
    // set it.
    const QDateTime kept = next;
    trend.gBucketUnit[trend.gPeriodIndex] = QStringLiteral("q");
    EXPECT_FLOAT_EQ(GetMissingSamples(ctx, trend, t0.addSecs(1800), t0, next), 0);
    EXPECT_EQ(next, kept);
    EXPECT_TRUE(host->logged(QStringLiteral(" GetMissingSamples:")));
}

// A page's strips read together give what each row's own query gives.
TEST_P(MiniGraphTest, StripsOfAPageAreReadTogether)
{
    debugOn();
    // The shared read finds its columns through the group's members, so they are added although no
    // group chart is drawn here.
    member(R1);
    member(QStringLiteral("R2"));
    member(QStringLiteral("R9"));       // no such column: left to its own query
    member(QStringLiteral("R4"), 5);    // on/off: never a mini graph
    member(QStringLiteral("R3"));
    // Zeros and NULLs are spread so that the columns have different buckets: R1 has 0 and 5, R2
    // has 1 and 4, R3 has 0, 1 and 4. A shared read must leave out a bucket for one column and
    // keep it for another.
    row(at(1), {1200, 0, 700});
    row(at(3), {1800, QVariant(), 0});
    row(at(14), {0, 2500, 900});
    row(at(47), {QVariant(), 1100, 1000});
    row(at(58), {2600, 0, 0});
    const QStringList columns{R1, QStringLiteral("R2"), QStringLiteral("R3")};
    for (const char *aggregate : {"AVG", "MIN", "MAX"}) {
        const QString agg = QString::fromLatin1(aggregate);
        auto s = open();
        // A new object for each aggregate, so nothing kept from the previous one can answer and
        // the count of one query starts afresh.
        MiniGraphReads reads;
        QList<QList<GraphBucket>> together;
        const auto queries = debugLines(QStringLiteral("DrawGraph Query=")).size();
        for (const QString &c : columns) {
            const auto b = reads.buckets(ctx, trend, *s, db->name(), kTable, agg, c);
            ASSERT_TRUE(b.has_value()) << aggregate << c.toStdString();
            together << *b;
        }
        EXPECT_EQ(debugLines(QStringLiteral("DrawGraph Query=")).size() - queries, 1) << aggregate;
        for (int k = 0; k < columns.size(); ++k) {
            const auto alone = ReadGraphBuckets(ctx, trend, *s, kTable, agg, columns.at(k));
            ASSERT_TRUE(alone.has_value());
            ASSERT_EQ(together.at(k).size(), alone->size()) << aggregate << k;
            for (int i = 0; i < alone->size(); ++i) {
                EXPECT_EQ(together.at(k).at(i).time, alone->at(i).time) << aggregate << k << i;
                EXPECT_DOUBLE_EQ(together.at(k).at(i).temp, alone->at(i).temp) << aggregate << k << i;
            }
        }
        // No value means that the column could not be read. R4 below holds only NULLs, which is a
        // successful read without buckets.
        EXPECT_FALSE(reads.buckets(ctx, trend, *s, db->name(), kTable, agg, QStringLiteral("R9")).has_value());
        // Not among the page's columns: read anew.
        EXPECT_TRUE(reads.buckets(ctx, trend, *s, db->name(), kTable, agg, QStringLiteral("R4")).has_value());
        // Five queries in all: the shared one, one for each of the three columns read alone, and
        // the one for R4. The request for R9 adds no line.
        EXPECT_EQ(debugLines(QStringLiteral("DrawGraph Query=")).size() - queries, 2 + columns.size()) << aggregate;
    }
}

// Strips read together give the grouped query's buckets for windows and
// bucket sizes of several periods, across the spring and autumn clock
// changes, whether the rows are folded by the reader (whole numbers) or the
// database groups them (a real value among them).
TEST_P(MiniGraphTest, StripsReadTogetherAreTheGroupedQuerysAcrossClockChanges)
{
    // A zone whose clocks change on 8 March and 1 November.
    const QByteArray oldZone = qgetenv("TZ");
    // Remembered separately because an unset TZ and an empty one both read as an empty value but
    // have to be restored differently.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "America/New_York");
    // The C library takes up a changed TZ when tzset runs; the periods and rows below are computed
    // after it, in the new zone.
    tzset();
    // A failed ASSERT leaves the test early, and the guard restores the zone then too, so later
    // tests do not run in this one.
    const auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", oldZone);
        else
            qunsetenv("TZ");
        tzset();
    });
    member(R1);
    member(QStringLiteral("R2"));
    struct Case
    {
        const char *period;
        const char *end;
        QVariant odd; // R2's value of one row
    };
    // The last case repeats the Week window with 12.5 in place of 700. SQLite keeps such a value
    // as a real even in an integer column.
    const QList<Case> cases{
        {"6Hour", "3/8/2026 5:00", 700},   {"24Hour", "3/8/2026 12:00", 700}, {"Week", "3/10/2026 0:00", 700},
        {"Month", "11/10/2026 0:00", 700}, {"Year", "12/1/2026 0:00", 700},   {"Week", "3/10/2026 0:00", 12.5},
    };
    for (const Case &c : cases) {
        open()->exec(QStringLiteral("DELETE FROM \"Temperature\""));
        period(QString::fromLatin1(c.period), QString::fromLatin1(c.end));
        // Every 23 minutes over the window, with zeros and NULLs among them.
        const qint64 step = std::max<qint64>(23 * 60, start().secsTo(trend.gQueryEndDate) / 300 + 7);
        int i = 0;
        // Row 3 carries the case's odd value; 3 is not a multiple of 5, so the zero does not take
        // its place.
        for (QDateTime at = start(); at < trend.gQueryEndDate; at = at.addSecs(step), ++i)
            row(at, {i % 7 == 0 ? QVariant() : QVariant(1000 + i % 50), i % 5 == 0 ? QVariant(0) : (i == 3 ? c.odd : QVariant(800 + i % 13))});
        for (const char *aggregate : {"AVG", "MIN", "MAX"}) {
            const QString agg = QString::fromLatin1(aggregate);
            auto s = open();
            MiniGraphReads reads;
            for (const QString &column : {R1, QStringLiteral("R2")}) {
                const auto together = reads.buckets(ctx, trend, *s, db->name(), kTable, agg, column);
                const auto alone = ReadGraphBuckets(ctx, trend, *s, kTable, agg, column);
                ASSERT_TRUE(together && alone) << c.period << " " << aggregate;
                ASSERT_EQ(together->size(), alone->size()) << c.period << " " << aggregate;
                // Two empty lists would agree as well, so more than one bucket is asked for.
                EXPECT_GT(alone->size(), 1) << c.period << " " << aggregate;
                for (qsizetype k = 0; k < alone->size(); ++k) {
                    EXPECT_EQ(together->at(k).time, alone->at(k).time) << c.period << " " << aggregate << " " << k;
                    EXPECT_DOUBLE_EQ(together->at(k).temp, alone->at(k).temp) << c.period << " " << aggregate << " " << k;
                }
            }
        }
    }
}

TEST_P(MiniGraphTest, ReadTogetherAgainAfterNewRowsAnotherWindowOrAMinute)
{
    debugOn();
    member(R1);
    member(QStringLiteral("R2"));
    row(at(1), {1200, 1300});
    auto s = open();
    // One object serves the whole test, since the point is when it may answer from what it has
    // kept.
    MiniGraphReads reads;
    // A failed read looks like an empty one here, so the query counts are needed beside the sizes.
    const auto read = [&](const QString &column) {
        return reads.buckets(ctx, trend, *s, db->name(), kTable, QStringLiteral("AVG"), column).value_or(QList<GraphBucket>());
    };
    const auto queries = [&] { return int(debugLines(QStringLiteral("DrawGraph Query=")).size()); };
    EXPECT_EQ(read(R1).size(), 1);
    // R2 was read along with R1, so the count stays at one query.
    EXPECT_EQ(read(QStringLiteral("R2")).size(), 1);
    EXPECT_EQ(queries(), 1);
    row(at(30), {1500, 1600}); // a new row: read again
    EXPECT_EQ(read(QStringLiteral("R2")).size(), 2);
    EXPECT_EQ(queries(), 2);
    period(QStringLiteral("6Hour")); // another window and bucket
    // The 6Hour window starts at 9:00 on 5 March, while both rows lie shortly after 15:00 on the
    // day before, so nothing is found.
    EXPECT_EQ(read(R1).size(), 0);
    EXPECT_EQ(queries(), 3);
    // An empty result is kept like any other: asking again makes no new query.
    EXPECT_EQ(read(R1).size(), 0);
    EXPECT_EQ(queries(), 3);
    // The rows and the window are unchanged, so the clock alone causes this read.
    clock = clock.addSecs(60); // a minute on
    EXPECT_EQ(read(R1).size(), 0);
    EXPECT_EQ(queries(), 4);
}

// The statistics pass of a page that shows mini graphs folds their buckets
// while it reads the window; the page's first strip takes those folds
// instead of reading, and each strip is what its own grouped query gives.
// When rows came or were rewritten since, the window changed, a minute
// passed, or the style shows no mini graphs, the strips read for themselves.
TEST_P(MiniGraphTest, StripsTakeTheStatisticsPassReadOfTheirWindow)
{
    debugOn();
    member(R1);
    member(QStringLiteral("R2"), 0, 0, 0xFF0000, true, kTable, true); // zeros left out of its statistics too
    member(QStringLiteral("R3"));
    const QStringList columns{R1, QStringLiteral("R2"), QStringLiteral("R3")};
    const QDateTime firstClock = clock;
    struct Case
    {
        const char *what;
        const char *style;
        std::function<void()> between; // after the pass, before the strips
        bool taken;
        bool keptForItsWindow = false; // the folds stay for strips of the window read
    };
    const QList<Case> cases{
        {"the page", "All", [] {}, true},
        {"the Color page", "Color", [] {}, true},
        {"a row came", "All", [&] { row(at(400), {3000, 3000, 3000}); }, false},
        {"rows rewritten",
         "All",
         [&] {
             open()->exec(QStringLiteral("UPDATE \"Temperature\" SET \"R1\" = 1300 WHERE \"R1\" = 1200"));
             // The UPDATE goes straight to the session, so the test raises the counter itself. The
             // number of rows and their times stay the same, and the counter tells that values
             // changed.
             ++ctx.database.RowsRewritten;
         },
         false},
        {"a minute later", "All", [&] { clock = clock.addSecs(60); }, false},
        {"another window", "All", [&] { period(QStringLiteral("Week")); }, false, true},
        {"no mini graphs", "Table", [] {}, false},
    };
    for (const char *aggregate : {"AVG", "MIN", "MAX"}) {
        const QString agg = QString::fromLatin1(aggregate);
        for (const Case &c : cases) {
            const std::string what = std::string(aggregate) + " " + c.what;
            // Table, clock and period are put back for each case, because the steps between pass
            // and strips change them.
            open()->exec(QStringLiteral("DELETE FROM \"Temperature\""));
            clock = firstClock;
            period(QStringLiteral("24Hour"));
            row(at(1), {1200, 0, 700});
            row(at(3), {1800, QVariant(), 0});
            row(at(14), {0, 2500, 900});
            row(at(47), {QVariant(), 1100, 1000});
            row(at(58), {2600, 0, 0});
            // The negative reading in R3 is not zero, so it counts as a value and is also the
            // column's minimum.
            row(at(300), {2000, 2100, -5});
            trend.gGraphStyle = QString::fromLatin1(c.style);
            StatisticsPass(ctx, trend, TrendDataSources(ctx));
            c.between();
            // Both counts are taken after the pass and the step between, so that only lines
            // written by the strips are compared.
            const auto queries = debugLines(QStringLiteral("DrawGraph Query=")).size();
            const auto taken = debugLines(QStringLiteral("DrawGraph strips from the statistics read")).size();
            auto s = open();
            MiniGraphReads reads;
            QList<QList<GraphBucket>> together;
            for (const QString &column : columns) {
                const auto b = reads.buckets(ctx, trend, *s, db->name(), kTable, agg, column);
                ASSERT_TRUE(b.has_value()) << what << " " << column.toStdString();
                together << *b;
            }
            // PostgreSQL groups in the database and leaves no folds from the pass, so its strips
            // make their own query in all cases.
            const bool takenHere = c.taken && !postgres();
            // One line for three strips: the first takes the folds for the whole page and the
            // others are served from them.
            EXPECT_EQ(debugLines(QStringLiteral("DrawGraph strips from the statistics read")).size() - taken,
                      takenHere ? 1 : 0)
                << what;
            // Where the folds do not hold, the strips still share one query.
            EXPECT_EQ(debugLines(QStringLiteral("DrawGraph Query=")).size() - queries, takenHere ? 0 : 1) << what;
            // Folds that were taken or no longer hold are gone after the strips. Those of another
            // window remain, as they may still serve strips of the window they were read for.
            EXPECT_EQ(trend.PageWindows.size(), c.keptForItsWindow && !postgres() ? 1u : 0u) << what;
            for (int k = 0; k < columns.size(); ++k) {
                const auto alone = ReadGraphBuckets(ctx, trend, *s, kTable, agg, columns.at(k));
                ASSERT_TRUE(alone.has_value()) << what;
                ASSERT_EQ(together.at(k).size(), alone->size()) << what << " " << k;
                EXPECT_GT(alone->size(), 1) << what << " " << k;
                for (int i = 0; i < alone->size(); ++i) {
                    EXPECT_EQ(together.at(k).at(i).time, alone->at(i).time) << what << " " << k << " " << i;
                    EXPECT_DOUBLE_EQ(together.at(k).at(i).temp, alone->at(i).temp) << what << " " << k << " " << i;
                }
            }
        }
    }
}

TEST_P(MiniGraphTest, ThePageDrawsWithItsOwnReads)
{
    if (postgres())
        GTEST_SKIP() << "with UseSQL the page draws no mini graphs";
    member(R1);
    member(QStringLiteral("R2"));
    row(at(1), {1200, 1300});
    row(at(45), {1800, 0});
    const std::unique_ptr<TrendCharts> charts = makeTrendCharts(ctx);
    // R9 does not exist, so the page's object must also agree with the plain routine where a
    // column cannot be read.
    for (const QString &c : {R1, QStringLiteral("R2"), QStringLiteral("R9")}) {
        EXPECT_EQ(charts->DrawGraph(trend, db->name(), kTable, QStringLiteral("None"), c, 10, 20),
                  DrawGraph(ctx, trend, db->name(), kTable, QStringLiteral("None"), c, 10, 20))
            << c.toStdString();
    }
    // The value 12 gives 76.8, cut to level 64, and height 3; 18 gives 115.2, cut to 112, and
    // height 13. Minute 45 is bucket 4, so three missing buckets make the gap of 6 pixels.
    EXPECT_EQ(charts->DrawGraph(trend, db->name(), kTable, QStringLiteral("None"), R1, 10, 20),
              img(64, 2, 3) + gap(6) + img(112, 2, 13));
}

// The TEST_P bodies run only through this instantiation, which must name the same fixture class.
VORLANTA_BOTH_PROVIDERS(MiniGraphTest);

} // namespace
