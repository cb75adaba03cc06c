// On/off series of the group chart, the on-time unit, the 6Hour levels, the
// same value rows on both databases, the repair of a failed query and the
// image written by the QPainter component.
#include "groupchartfixture.h"

#include "core/vbconvert.h"
#include "web/charts/chartstate.h"

#include <QFile>
#include <QImageReader>

namespace {

using chart::isNoValue;

// Checks how on/off series are drawn, how averaged rows become points, and what a failing query or
// draw leaves behind. relay() creates a state table and registers it as a series of type 5;
// change() then stores the moments at which it switches, so relay() has to come first for each
// number. In the 6Hour period such a series is a step line, in the on-time test an area of
// on-times. The last test puts back a default chart state and reads the picture file instead of
// the recorder.
const QString R1 = QStringLiteral("R1");
const QString R2 = QStringLiteral("R2");

class DiscreteChartTest : public GroupChartFixture
{
protected:
    void relay(int n, qint32 color = 0x00FF00, qint16 axis = 0)
    {
        const QString table = QStringLiteral("tblRelay%1").arg(n);
        createTable(table, QStringLiteral("SampleDate"), {QStringLiteral("Discrete")});
        member(table, 5, axis, color, true, QStringLiteral("tblRelay%1").arg(n), false, QStringLiteral("Relay%1").arg(n));
    }
    void change(int n, const QDateTime &when, int state)
    {
        insert(QStringLiteral("tblRelay%1").arg(n), QStringLiteral("SampleDate"), when, {QStringLiteral("Discrete")},
               {state});
    }
};

struct UnitCase
{
    qint32 seconds;
    const char *unit;
    float max;
};

// A suite of its own, so that it can run on one database only: its on-times come from the two
// functions it replaces, not from stored rows.
class OnTimeUnitTest : public DiscreteChartTest
{
};

TEST_P(OnTimeUnitTest, UnitOfTheLargestOnTime)
{
    // Seconds and minutes are kept up to 600 of them: 600 seconds stay seconds, 601 become 601 /
    // 60 = 10 whole minutes, 36000 are 600 minutes, and 36060 would be 601 minutes and are shown
    // as 10 hours. 241 hours give 10 whole days.
    for (const UnitCase &c : {UnitCase{600, "Seconds", 600}, UnitCase{601, "Minutes On", 10},
                              UnitCase{36000, "Minutes On", 600}, UnitCase{36060, "Hours", 10},
                              UnitCase{241 * 3600, "Days", 10}}) {
        SCOPED_TRACE(c.seconds);
        trend.group.reset(1);
        trend.group.DisplaySensorCount = 0;
        record->calls.clear();
        // The function holds c by reference, so it may be called only while the loop runs; each
        // pass puts a new one in its place.
        ctx.chart.BarChartMax = [&c](PluginContext &, dbaccess::Session &, const QList<DiscreteProperty> &series,
                                     const QString &, qint16, const QDateTime &, const QDateTime &) {
            EXPECT_EQ(series.size(), 1);
            return c.seconds;
        };
        ctx.chart.PopulateBarChart = [](PluginContext &, const TrendRequest &, dbaccess::Session &, const QString &,
                                        const QString &, qint16, const QDateTime &, const QDateTime &,
                                        chart::Values &row, qint32, qint32) {
            // Only point 3 gets a value. Point 4, untouched here, is expected to be 0 below, so an
            // on-time row starts as zeros and not as gaps.
            row[3] = 7;
            return true;
        };
        member(QStringLiteral("tblRelay1"), 5, 1, 0x00FF00, true, QStringLiteral("tblRelay1"), false,
                QStringLiteral("Pump"));
        ASSERT_TRUE(draw());
        EXPECT_EQ(call(QStringLiteral("yaxis.setTitle")),
                  QStringLiteral("yaxis.setTitle(\"%1\", \"\", 8)").arg(QLatin1String(c.unit)));
        // The maximum is kept under axis 0 although the member was given axis 1.
        EXPECT_FLOAT_EQ(trend.gTypeMax[5][0], c.max);
        // The only series: the on-time area, half transparent, named without blanks.
        const auto *d = record->dataSet(QStringLiteral("RoomPump"));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->layerKind, QStringLiteral("addarealayer"));
        EXPECT_EQ(d->color, qint32(0x8000FF00u));
        EXPECT_DOUBLE_EQ(d->values[3], 7);
        EXPECT_DOUBLE_EQ(d->values[4], 0);
    }
}

TEST_P(DiscreteChartTest, SixHourLevelsStepUpPerSeries)
{
    period(QStringLiteral("6Hour"));
    trend.Y1Min = QStringLiteral("0");
    trend.Y1Max = QStringLiteral("50");
    member(R1, 0, 1);
    row(start().addSecs(600), {1000});
    row(start().addSecs(1200), {4000});
    for (int n = 1; n <= 3; ++n) {
        relay(n);
        change(n, start().addSecs(30 * 60 + 45), 1); // index 30
    }
    ASSERT_TRUE(draw());
    // Each further relay is drawn 2 percent above the one before, 10 * 1.02 = 10.2 and 10.2 * 1.02
    // = 10.404, so lines that are on together do not cover each other.
    const double levels[] = {10, 10.2, 10.404};
    for (int n = 1; n <= 3; ++n) {
        const auto *d = record->dataSet(QStringLiteral("RoomRelay%1").arg(n));
        ASSERT_TRUE(d) << n;
        EXPECT_EQ(d->layerKind, QStringLiteral("addLineLayer2"));
        EXPECT_DOUBLE_EQ(d->values[29], 0);
        EXPECT_NEAR(d->values[30], levels[n - 1], 1e-5);
        EXPECT_NEAR(d->values.last(), levels[n - 1], 1e-5);
    }
}

// Without a value series there is no left range to place the levels in, so on is drawn at 1. The
// first relay's state comes from a change an hour before the window; the second has no rows and is
// a gap throughout, not a line at 0.
TEST_P(DiscreteChartTest, SixHourWithoutLeftRangeDrawsAtZeroAndOne)
{
    period(QStringLiteral("6Hour"));
    relay(1);
    change(1, start().addSecs(-3600), 1); // on before the window, no change inside
    relay(2);
    ASSERT_TRUE(draw());
    const auto *on = record->dataSet(QStringLiteral("RoomRelay1"));
    const auto *off = record->dataSet(QStringLiteral("RoomRelay2"));
    ASSERT_TRUE(on && off);
    for (double v : on->values)
        ASSERT_DOUBLE_EQ(v, 1);
    for (double v : off->values)
        ASSERT_TRUE(isNoValue(v));
    EXPECT_FLOAT_EQ(trend.gTypeMax[5][0], 2);
    // The left axis has no data of its own and no limits: the component
    // scales it from what is drawn.
    EXPECT_EQ(record->count(QStringLiteral("yaxis.setLinearScale")), 0);
}

TEST_P(DiscreteChartTest, ValueRowsFromAGeneratedFixture)
{
    // Two days of 5-minute rows, every seventh reading of R2 missing; a relay
    // switching across both edges of the window.
    const QDateTime first = start().addDays(-1);
    QList<dbaccess::Row> rows;
    for (int i = 0; i < 2 * 288; ++i) {
        const QVariant r2 = i % 7 == 3 ? QVariant() : QVariant(1000 + (i * 37) % 900);
        rows << dbaccess::Row{dbaccess::Dialect::dateValue(first.addSecs(qint64(i) * 300)), 2000 + (i * 13) % 500, r2};
    }
    {
        auto s = open();
        dbaccess::Transaction tx(*s);
        s->insertRows(QStringLiteral("Temperature"), {QStringLiteral("SampleDate"), R1, R2}, rows);
        tx.commit();
    }
    member(R1, 0, 0, 1, true, QStringLiteral("Temperature"), false, QStringLiteral("A"));
    member(R2, 2, 0, 2, true, QStringLiteral("Temperature"), false, QStringLiteral("B"));
    ASSERT_TRUE(draw(QStringLiteral("Avg")));
    // Expected: the mean of the rows of each ten-minute bucket, rounded half
    // to even to a whole stored value, in hundredths.
    const int points = trend.gDataPoints;
    for (int series = 1; series <= 2; ++series) {
        const auto *d = record->dataSet(series == 1 ? QStringLiteral("Room A") : QStringLiteral("Room B"));
        ASSERT_TRUE(d);
        for (int p = 0; p <= points; ++p) {
            double sum = 0;
            int n = 0;
            for (int k = 0; k < 2; ++k) {
                // Row 288 is the first one in the window, and a ten-minute point takes two
                // five-minute rows. For p = 0, R1 has 2244 and 2257, whose mean 2250.5 is rounded
                // to the even 2250 and drawn as 22.5.
                const int i = 288 + p * 2 + k;
                if (i >= 2 * 288 || first.addSecs(qint64(i) * 300) >= trend.gQueryEndDate)
                    continue;
                const QVariant v = rows[i][series];
                if (!v.isNull()) {
                    sum += v.toDouble();
                    ++n;
                }
            }
            if (n == 0) {
                EXPECT_TRUE(isNoValue(d->values[p])) << series << " " << p;
                continue;
            }
            // The division is done in single precision and only then widened; dividing as double
            // would give other last digits than the chart's.
            EXPECT_DOUBLE_EQ(d->values[p], double(float(RoundHalfEven(sum / n)) / 100.0f)) << series << " " << p;
        }
    }

    // The same window in 6Hour: the relay's step line across the edges.
    period(QStringLiteral("6Hour"));
    relay(1);
    // On since two hours before the window, off at minute 10, on again at minute 100. The change a
    // minute past the end must not show, so the last points stay on.
    change(1, start().addSecs(-7200), 1);
    change(1, start().addSecs(10 * 60), 0);
    change(1, start().addSecs(100 * 60 + 30), 1);
    change(1, trend.gQueryEndDate.addSecs(60), 0);
    record->dataSets.clear();
    ASSERT_TRUE(draw(QStringLiteral("Avg")));
    const auto *r = record->dataSet(QStringLiteral("RoomRelay1"));
    ASSERT_TRUE(r);
    const double low = r->values[10];
    const double high = r->values[0];
    EXPECT_GT(high, low);
    for (int p = 0; p < r->values.size(); ++p)
        ASSERT_DOUBLE_EQ(r->values[p], p < 10 || p >= 100 ? high : low) << p;
}

TEST_P(DiscreteChartTest, MissingColumnRepairsEachColumnInOrderThenRetriesOnce)
{
    debugOn();
    member(R1);
    member(QStringLiteral("R9"));
    member(R2);
    row(start().addSecs(600), {100, 200});
    // R9 is not in the table, so the query fails. Each selected column is repaired once, even
    // those that exist; another round after the failed retry would show as more than three lines.
    EXPECT_FALSE(draw());
    EXPECT_EQ(debugLines(QStringLiteral("FixTable field")).size(), 3);
    const QStringList fixes = debugLines(QStringLiteral("FixTable field"));
    EXPECT_TRUE(fixes.value(0).startsWith(QStringLiteral("FixTable field Temperature.R1 ")));
    EXPECT_TRUE(fixes.value(1).startsWith(QStringLiteral("FixTable field Temperature.R9 ")));
    EXPECT_TRUE(fixes.value(2).startsWith(QStringLiteral("FixTable field Temperature.R2 ")));
    EXPECT_TRUE(record->madeCharts.isEmpty());
}

TEST_P(DiscreteChartTest, BoundsTakeTheErrorPath)
{
    row(start().addSecs(600), {100});
    member(R1, 22, 0);
    EXPECT_FALSE(draw());
    // Type 22 made the first draw fail. The type goes back to a valid 0 so that the second failure
    // can only come from axis 3; each draw adds one log entry.
    trend.group.DisplaySensorType[0] = 0;
    trend.group.DisplaySensorAxis[0] = 3;
    EXPECT_FALSE(draw());
    EXPECT_EQ(host->log.size(), 2u);
    EXPECT_TRUE(host->logged(QStringLiteral(" Draw CD Chart ")));
}

TEST_P(DiscreteChartTest, QPainterImageWrittenAndKeptWhenNothingIsSelected)
{
    ctx.chart = ChartState();
    member(R1, 0, 0, 0xFF0000);
    for (int i = 0; i < 144; ++i)
        row(start().addSecs(qint64(i) * 600), {i == 50 ? QVariant() : QVariant(1500 + i * 10)});
    ASSERT_TRUE(draw());
    QImageReader reader(trend.gChartImagePath);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.read().size(), QSize(700, 305));
    QFile f(trend.gChartImagePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    // An empty entry takes the series off the selection. The draw then reports false, and the
    // earlier picture has to stay byte for byte.
    host->setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("ASP"), QStringLiteral("RoomR1Sensor"), QString());
    EXPECT_FALSE(draw());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // A path outside the chart folder is refused; nothing is written there.
    host->setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("ASP"), QStringLiteral("RoomR1Sensor"),
                 QStringLiteral("checked"));
    // The series was selected again just above; otherwise the draw would already fail for want of
    // a series and say nothing about the path.
    trend.gChartImagePath = appDir.filePath(QStringLiteral("HTML/elsewhere.jpg"));
    EXPECT_FALSE(draw());
    EXPECT_FALSE(QFile::exists(trend.gChartImagePath));
}

INSTANTIATE_TEST_SUITE_P(Providers, OnTimeUnitTest,
                         testing::Values(dbaccess::Provider::SQLite), testdb::paramName);
INSTANTIATE_TEST_SUITE_P(Providers, DiscreteChartTest,
                         testing::Values(dbaccess::Provider::SQLite, dbaccess::Provider::PostgreSQL), testdb::paramName);

} // namespace
