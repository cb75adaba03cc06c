// The group chart on the recording component: series selection and queries,
// value rows and labels, axes, on/off series and the drawing calls, on both
// databases where the rows matter.
#include "groupchartfixture.h"

#include "core/vbconvert.h"
#include "web/charts/groupchartwork.h"

#include <QImageReader>
#include <map>

namespace {

using chart::ChartApi;
using chart::isNoValue;

// Registers small sensor groups, stores readings, draws the chart on a component that records
// calls instead of painting, and compares the record with figures worked out by hand. A test adds
// its series with member(), its rows with row() or insertRows(), and then calls draw(). Results
// are read from record (data sets, labels, call texts), from trend (ranges) and from the debug
// lines (SQL). A stored reading of 150 is drawn as 1.5. Tests that look at the recorder again
// after a further draw clear the part they check first.
const QString R1 = QStringLiteral("R1");
const QString R2 = QStringLiteral("R2");
const QString R3 = QStringLiteral("R3");

class GroupChartTest : public GroupChartFixture
{
};

TEST_P(GroupChartTest, NothingIncludedRunsNoQueryAndDrawsNothing)
{
    debugOn();
    member(R1, 0, 0, 0xFF0000, false);
    EXPECT_FALSE(draw());
    // The three query texts are logged even when they are empty, so this proves that no SQL was
    // built, which a mere absence of lines would not.
    EXPECT_EQ(debugLines(QStringLiteral("Chart SQL")),
              (QStringList{QStringLiteral("Chart SQL="), QStringLiteral("Chart SQL2="), QStringLiteral("Chart SQL3=")}));
    EXPECT_TRUE(record->madeCharts.isEmpty());
}

// A group holds as many sensors as its user puts in it: 24 of one table,
// each with a week of hourly rows, draw 24 series, each with its own rows.
TEST_P(GroupChartTest, AGroupOfTwentyFourSensorsDrawsItsChart)
{
    constexpr int kSensors = 24;
    QStringList columns;
    for (int c = 1; c <= kSensors; ++c)
        columns << QStringLiteral("R%1").arg(c);
    period(QStringLiteral("Week"));
    {
        auto s = open();
        // Counting starts at 5 because the fixture's table already has R1 to R4; adding one of
        // those again would fail.
        for (int c = 5; c <= kSensors; ++c)
            s->exec(QStringLiteral("ALTER TABLE \"Temperature\" ADD COLUMN \"R%1\" INTEGER").arg(c));
        QList<dbaccess::Row> rows;
        for (int h = 0; h < 7 * 24; ++h) {
            dbaccess::Row r{dbaccess::Dialect::dateValue(start().addSecs(h * 3600 + 600))};
            for (int c = 1; c <= kSensors; ++c)
                r << c * 1000 + h % 50; // sensor c reads c * 10 and a bit (scale 100)
            rows << r;
        }
        s->insertRows(QStringLiteral("Temperature"), QStringList{QStringLiteral("SampleDate")} + columns, rows);
    }
    for (int c = 1; c <= kSensors; ++c)
        member(columns.at(c - 1), 0, 0, 0x010101 * c, true, QStringLiteral("Temperature"), false,
               QStringLiteral("S%1").arg(c));
    ASSERT_TRUE(draw());
    EXPECT_FALSE(host->logged(QStringLiteral(" Draw CD Chart ")));
    EXPECT_EQ(record->madeCharts.size(), 1);
    ASSERT_EQ(record->dataSets.size(), size_t(kSensors));
    for (int c = 1; c <= kSensors; ++c) {
        SCOPED_TRACE(c);
        const chart::RecordedDataSet &set = record->dataSets.at(size_t(c - 1));
        EXPECT_EQ(set.name, QStringLiteral("Room S%1").arg(c));
        EXPECT_EQ(set.color, 0x010101 * c);
        int shown = 0;
        for (double v : set.values) {
            if (isNoValue(v))
                continue;
            ++shown;
            // Sensor 3 stores 3000 to 3049 and is drawn as 30.00 to 30.49. These bounds leave no
            // overlap between sensors, so values from a neighbour's column would be noticed.
            EXPECT_GE(v, c * 10.0);
            EXPECT_LT(v, c * 10.0 + 0.5);
        }
        EXPECT_GE(shown, 7 * 24 - 2); // all but the rows on the window's edges
    }
}

// Draws twice with the same two members and no aggregate. The Daily profile has to average and
// group by itself, while 24Hour reads the stored rows inside the date window.
TEST_P(GroupChartTest, AggregateNoneIsAvgForProfilesAndRawRowsOtherwise)
{
    debugOn();
    member(R1);
    member(R3, 2);
    period(QStringLiteral("Daily"));
    draw();
    const QString daily = debugLines(QStringLiteral("Chart SQL=")).value(0);
    EXPECT_TRUE(daily.contains(QStringLiteral("AVG(\"R1\") AS \"Q1\""))) << daily.toStdString();
    EXPECT_TRUE(daily.contains(QStringLiteral("GROUP BY")));
    // Profiles: no date window, only the non-zero condition.
    EXPECT_TRUE(daily.contains(QStringLiteral("WHERE \"R1\" <> 0 AND \"R3\" <> 0"))) << daily.toStdString();
    period(QStringLiteral("24Hour"));
    draw();
    // The debug lines of both draws are kept, so the second query is at index 1. The equals sign
    // in the search text leaves out the SQL2 and SQL3 lines.
    const QString raw = debugLines(QStringLiteral("Chart SQL=")).value(1);
    EXPECT_TRUE(raw.startsWith(QStringLiteral("Chart SQL=SELECT \"SampleDate\" AS \"StartDate\", (\"R1\") AS \"Q1\"")))
        << raw.toStdString();
    EXPECT_FALSE(raw.contains(QStringLiteral("GROUP BY")));
    EXPECT_TRUE(raw.contains(QStringLiteral("\"SampleDate\" >= ? AND \"SampleDate\" < ?")));
}

// An aggregate name the chart does not know must not reach the SQL text. The draw still succeeds
// with the stored rows, as the missing GROUP BY shows.
TEST_P(GroupChartTest, UnknownAggregateIsLoggedAndReadsRawRows)
{
    debugOn();
    member(R1);
    row(start().addSecs(600), {100});
    EXPECT_TRUE(draw(QStringLiteral("Max(R1)); DROP TABLE Temperature; --")));
    const QString sql = debugLines(QStringLiteral("Chart SQL=")).value(0);
    EXPECT_FALSE(sql.contains(QStringLiteral("DROP")));
    EXPECT_FALSE(sql.contains(QStringLiteral("GROUP BY")));
}

TEST_P(GroupChartTest, DataIndexMinusOneKeptAtZeroMinusTwoDroppedLastPointKept)
{
    member(R1);
    const QDateTime hour = start();                 // the bound window starts here
    trend.gStartDate = hour.addSecs(15 * 60);  // the origin a quarter later
    // The query's end moves an hour out so that the row after the last point is fetched at all.
    // The index check, not the date condition, then has to drop it.
    trend.gQueryEndDate = trend.gEndDate.addSecs(3600);
    const int last = trend.gDataPoints;
    row(hour, {111});                                       // -1.5 -> -2: dropped
    row(hour.addSecs(6 * 60), {222});                       // -0.9 -> -1: index 0
    row(trend.gStartDate.addSecs(qint64(last) * 600), {333});     // the last point
    row(trend.gStartDate.addSecs(qint64(last + 1) * 600), {444}); // past it
    ASSERT_TRUE(draw());
    ASSERT_EQ(record->dataSets.size(), 1u);
    const chart::Values &v = record->dataSets[0].values;
    ASSERT_EQ(v.size(), last + 1);
    EXPECT_FLOAT_EQ(v[0], 2.22f);
    EXPECT_FLOAT_EQ(v[last], 3.33f);
    int values = 0;
    for (double x : v)
        values += isNoValue(x) ? 0 : 1;
    EXPECT_EQ(values, 2);
}

TEST_P(GroupChartTest, Labels24HourAnd2Month)
{
    member(R1);
    row(start().addSecs(600), {100});
    ASSERT_TRUE(draw());
    const QStringList l = record->labels.value(QStringLiteral("XAxis"));
    ASSERT_EQ(l.size(), trend.gDataPoints + 1);
    // Window 3/4 15:00 to 3/5 15:00, ten-minute buckets.
    EXPECT_EQ(l[6], QStringLiteral("4-Mar"));
    // A single blank marks an odd hour, an empty text a point that is no full hour. Index 12 is
    // 17:00 and gets the blank, 18 is 18:00 and gets its number, 54 is midnight and gets the new
    // date. The first full hour, 16:00 at index 6, shows the date instead.
    EXPECT_EQ(l[12], QStringLiteral(" "));
    EXPECT_EQ(l[18], QStringLiteral("18"));
    EXPECT_EQ(l[48], QStringLiteral(" ")); // 23:00
    EXPECT_EQ(l[54], QStringLiteral("5-Mar"));
    EXPECT_EQ(l[60], QStringLiteral(" "));
    EXPECT_EQ(l[66], QStringLiteral("2"));
    EXPECT_TRUE(l[7].isEmpty());
    EXPECT_TRUE(call(QStringLiteral("XAxis.setTitle")).contains(QStringLiteral("24 Hours Ending 3/5/2026 (hour)")));

    record->labels.clear();
    period(QStringLiteral("2Month"));
    ASSERT_TRUE(draw());
    QStringList shown;
    for (const QString &t : record->labels.value(QStringLiteral("XAxis"))) {
        if (!t.isEmpty())
            shown << t;
    }
    // 1/5 to 3/5: the months that begin inside, by name, at their first day.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Feb"), QStringLiteral("Mar")}));
    const QStringList all = record->labels.value(QStringLiteral("XAxis"));
    const double hoursPerPoint = trend.gBucketSize.value(trend.gPeriodIndex);
    // The expected index is the time from the window's start to February 1, in hours, divided by
    // the hours per point. That midnight need not fall on a point, so one point either way is
    // allowed.
    const double feb1 = trend.gStartDate.secsTo(QDateTime(QDate(2026, 2, 1), QTime(0, 0))) / 3600.0 / hoursPerPoint;
    EXPECT_NEAR(all.indexOf(QStringLiteral("Feb")), feb1, 1.0);
}

// A is the ExZero series, B is not, and both get a stored 0 in the first row. A has a gap there
// and another for its NULL; B draws the 0 as a value.
TEST_P(GroupChartTest, ExZeroLeavesGapsAndNullsAreGaps)
{
    member(R1, 0, 1, 1, true, QStringLiteral("Temperature"), true, QStringLiteral("A"));
    member(R2, 0, 1, 2, true, QStringLiteral("Temperature"), false, QStringLiteral("B"));
    row(start().addSecs(600), {0, 0});
    row(start().addSecs(1200), {QVariant(), 150});
    ASSERT_TRUE(draw());
    const auto *a = record->dataSet(QStringLiteral("Room A"));
    const auto *b = record->dataSet(QStringLiteral("Room B"));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(isNoValue(a->values[1]));
    EXPECT_TRUE(isNoValue(a->values[2]));
    EXPECT_DOUBLE_EQ(b->values[1], 0);
    EXPECT_DOUBLE_EQ(b->values[2], 1.5);
    // The stored 0 of the ExZero series does not lower type 0's minimum.
    EXPECT_FLOAT_EQ(trend.gTypeMin[0][1], 0);
}

// This series is not marked ExZero, yet its stored 0 is a gap because it comes from the forecast
// table. The 2150 at 1800 seconds lands on point 3 as 21.5.
TEST_P(GroupChartTest, ForecastZerosAreGaps)
{
    ctx.settings.UseForecast = true;
    createTable(QStringLiteral("Forecast"), QStringLiteral("Time"), {QStringLiteral("V_Temp")});
    insert(QStringLiteral("Forecast"), QStringLiteral("Time"), start().addSecs(600), {QStringLiteral("V_Temp")}, {0});
    insert(QStringLiteral("Forecast"), QStringLiteral("Time"), start().addSecs(1800), {QStringLiteral("V_Temp")},
           {2150});
    member(QStringLiteral("V_Temp"), 0, 0, 5, true, QStringLiteral("Forecast"), false, QStringLiteral("Web"));
    ASSERT_TRUE(draw());
    const auto *f = record->dataSet(QStringLiteral("Room Web"));
    ASSERT_TRUE(f);
    EXPECT_TRUE(isNoValue(f->values[1]));
    EXPECT_DOUBLE_EQ(f->values[3], 21.5);
    // A forecast series joins its points across gaps.
    EXPECT_EQ(record->count(QStringLiteral("layer1.setGapColor(SameAsMainColor, -1)")), 1);
}

// Four series of four types share two axes. Axis 1 in member() pins a series to the left, while 0
// leaves the side to the chart, which decides by the maximum.
TEST_P(GroupChartTest, TitlesMergeAndSidesFollowTheMaxima)
{
    member(R1, 0, 1);  // fixed left, maximum 80
    member(R2, 2, 0);  // humidity, maximum 30: right
    member(R3, 3, 0);  // barometer, maximum 50: left
    member(QStringLiteral("R4"), 21, 1); // "Degrees" is part of "Degrees F"
    row(start().addSecs(600), {8000, 3000, 5000, 100});
    ASSERT_TRUE(draw());
    // The left axis carries three units but its title shows two: R4's text is already contained in
    // R1's and is not added again.
    EXPECT_EQ(call(QStringLiteral("yaxis.setTitle")), QStringLiteral("yaxis.setTitle(\"Degrees F | inHg\", \"\", 8)"));
    EXPECT_EQ(call(QStringLiteral("yAxis2.setTitle")), QStringLiteral("yAxis2.setTitle(\"% Humidity\", \"\", 8)"));
    EXPECT_EQ(call(QStringLiteral("chart.setPlotArea")),
              QStringLiteral("chart.setPlotArea(55, 45, 520, 220, 16777215, -1, -1, 14540253, -1)"));
    // Right series: diamonds growing by SymbolDeltaR, on the right axis.
    const auto *h = record->dataSet(QStringLiteral("Room R2 Sensor"));
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->useYAxis2);
    EXPECT_EQ(h->symbol, ChartApi::DiamondSymbol);
    EXPECT_EQ(h->symbolSize, 6);
    // Left non-temperature series: circles of SymbolSizeL, then + SymbolDeltaL.
    EXPECT_EQ(record->dataSet(QStringLiteral("Room R3 Sensor"))->symbolSize, 5);
    // R3 is the first of these series with size 5, R4 the second with 5 + 2 = 7.
    EXPECT_EQ(record->dataSet(QStringLiteral("Room R4 Sensor"))->symbolSize, 7);
    EXPECT_EQ(record->dataSet(QStringLiteral("Room R1 Sensor"))->lineWidth, 2);
}

TEST_P(GroupChartTest, StampLegendAndScales)
{
    member(R1, 0, 1);
    member(R2, 0, 1);
    row(start().addSecs(600), {1000, 3000});
    row(start().addSecs(1200), {2000, QVariant()});
    ASSERT_TRUE(draw());
    EXPECT_EQ(call(QStringLiteral("chart.addText")),
              QStringLiteral("chart.addText(580, 283, \"Updated at 2:07 PM\", \"\", 8)"));
    EXPECT_EQ(call(QStringLiteral("chart.addLegend")), QStringLiteral("chart.addLegend(55, 10, false, \"\", 8)"));
    // The scale leaves a tenth of the value at either end: the smallest reading 10 gives 10 * 0.9
    // = 9, the largest 30 gives 30 * 1.1 = 33. R2's NULL takes no part.
    EXPECT_EQ(call(QStringLiteral("yaxis.setLinearScale")), QStringLiteral("yaxis.setLinearScale(9, 33, 0)"));
    EXPECT_EQ(record->count(QStringLiteral("yAxis2.")), 0);

    record->calls.clear();
    auto s = open();
    s->exec(QStringLiteral("DELETE FROM \"Temperature\""));
    row(start().addSecs(600), {-500, -100});
    ASSERT_TRUE(draw());
    // Below zero the factors change places so that the margin still goes outwards: -5 * 1.1 = -5.5
    // and -1 * 0.9 = -0.9.
    EXPECT_EQ(call(QStringLiteral("yaxis.setLinearScale")), QStringLiteral("yaxis.setLinearScale(-5.5, -0.9, 0)"));

    // [Scale] limits win and blank what lies outside.
    record->calls.clear();
    record->dataSets.clear();
    trend.Y1Min = QStringLiteral("-4");
    trend.Y1Max = QStringLiteral("100");
    ASSERT_TRUE(draw());
    EXPECT_EQ(call(QStringLiteral("yaxis.setLinearScale")), QStringLiteral("yaxis.setLinearScale(-4, 100, 0)"));
    EXPECT_TRUE(isNoValue(record->dataSets[0].values[1]));
    EXPECT_DOUBLE_EQ(record->dataSets[1].values[1], -1);
}

// Four names on a chart 600 wide need more legend rows than usual, so the legend starts at 2
// instead of the 10 in the test above.
TEST_P(GroupChartTest, LegendRisesWhenItsRowsOverflow)
{
    ctx.web.gTouchscreenClient = true;
    ctx.settings.ClientChartOverallWidth = QStringList{QStringLiteral("600")};
    for (int i = 0; i < 4; ++i)
        member(R1, 0, 0, i, true, QStringLiteral("Temperature"), false, QStringLiteral("S%1").arg(i));
    row(start().addSecs(600), {100});
    ASSERT_TRUE(draw());
    EXPECT_EQ(call(QStringLiteral("chart.addLegend")), QStringLiteral("chart.addLegend(55, 2, false, \"\", 8)"));
}

TEST_P(GroupChartTest, ThreeThermostatsShareOneLayerAndABand)
{
    member(R1, 14, 0, 0x0000FF);
    member(R2, 14, 0, 0x00FF00);
    member(R3, 14, 0, 0xFF0000);
    row(start().addSecs(600), {2000, 1800, 2200});
    ASSERT_TRUE(draw());
    EXPECT_EQ(record->count(QStringLiteral("chart.addLineLayer2")), 1);
    ASSERT_EQ(record->dataSets.size(), 3u);
    for (const auto &d : record->dataSets)
        EXPECT_TRUE(d.name.isEmpty());
    // The band has the third member's colour 0xFF0000 under a top byte of 0xC0. As a qint32 that
    // is the negative number -1057030144, and the recorded text holds it in this form.
    EXPECT_EQ(call(QStringLiteral("chart.addInterLineLayer")),
              QStringLiteral("chart.addInterLineLayer(line2, line1, %1)").arg(qint32(0xC0FF0000u)));
}

// The chart's whole numbers of averages are CLng's: halves to even, and a
// value a hair below one half that CLng's fifteen digits read as one half.
// Where the data points are known before the rows are read, the rows go
// straight to them; with the debug file on (a line per row beyond the
// window) they are kept and placed afterwards. Both must give the same
// values and ranges: the last value of a point, zeros of an ExZero series
// left out, NULLs and texts, rows before and after the window, fractions.
TEST_P(GroupChartTest, RowsFoldedAsReadGiveWhatTheKeptRowsGive)
{
    for (const char *periodName : {"24Hour", "Week", "Month"}) {
        SCOPED_TRACE(periodName);
        auto s = open();
        s->exec(QStringLiteral("DELETE FROM \"Temperature\""));
        // Each period starts with an empty group, because member() appends and the last period's
        // three series would otherwise be drawn too.
        trend.group.reset(1);
        trend.group.DisplaySensorCount = 0;
        member(R1, 0, 0, 1, true, QStringLiteral("Temperature"), true, QStringLiteral("A"));
        member(R2, 6, 1, 2, true, QStringLiteral("Temperature"), false, QStringLiteral("B"));
        member(R3, 0, 0, 3, true, QStringLiteral("Temperature"), false, QStringLiteral("C"));
        period(QString::fromLatin1(periodName));
        const qint64 span = start().secsTo(trend.gEndDate);
        QList<dbaccess::Row> rows;
        for (int i = -3; i < 260; ++i) {
            // The window is cut into 250 steps, so i below 0 lies before it and i from 250 on
            // after its end. The extra seconds, up to 6 * 37 = 222, make the distances uneven; for
            // negative i the remainder is negative and moves the row further back.
            const QDateTime at = start().addSecs(span * i / 250 + (i % 7) * 37);
            const QVariant a = i % 5 == 0 ? QVariant(0) : QVariant(1000 + (i * 37) % 900);
            // NULL is decided before the zero: i = 36 is a multiple of both 9 and 4 and gives
            // NULL.
            const QVariant b = i % 9 == 0 ? QVariant() : QVariant(i % 4 == 0 ? 0 : 4000 + (i * 53) % 2000);
            // A fraction where the column takes one (SQLite keeps a real).
            const QVariant c = i % 6 == 0 && GetParam() == dbaccess::Provider::SQLite ? QVariant(12.5)
                                                                                   : QVariant(-500 + (i * 11) % 1000);
            rows << dbaccess::Row{dbaccess::Dialect::dateValue(at), a, b, c};
        }
        s->insertRows(QStringLiteral("Temperature"), {QStringLiteral("SampleDate"), R1, R2, R3}, rows);
        s.reset();

        struct Drawn
        {
            std::map<QString, chart::Values> values;
            QString ranges;
        };
        // Draws once and copies out what is compared, because the recorder is emptied for the next
        // draw. The ranges go back to their start values first, so that one way's result cannot
        // hide a difference in the other's.
        const auto drawn = [this] {
            for (auto &r : trend.gTypeMax)
                r.fill(trends::NoTypeMax);
            for (auto &r : trend.gTypeMin)
                r.fill(trends::NoTypeMin);
            record->dataSets.clear();
            Drawn d;
            // This cannot be an ASSERT: a fatal assertion returns without a value, which a lambda
            // returning Drawn does not allow.
            EXPECT_TRUE(draw());
            for (const auto &set : record->dataSets)
                d.values[set.name] = set.values;
            for (int type : {0, 6})
                for (int axis : {0, 1})
                    d.ranges += QStringLiteral("%1/%2: %3..%4 ").arg(type).arg(axis)
                                    .arg(trend.gTypeMin[type][axis]).arg(trend.gTypeMax[type][axis]);
            return d;
        };
        ctx.settings.DebugLog = false;
        const Drawn folded = drawn();
        debugOn();
        const Drawn kept = drawn();
        ctx.settings.DebugLog = false;
        ASSERT_EQ(folded.values.size(), 3u);
        EXPECT_EQ(folded.ranges, kept.ranges);
        for (const auto &[name, values] : kept.values) {
            ASSERT_TRUE(folded.values.count(name)) << name.toStdString();
            const chart::Values &f = folded.values.at(name);
            ASSERT_EQ(f.size(), values.size()) << name.toStdString();
            int shown = 0;
            for (qsizetype i = 0; i < values.size(); ++i) {
                EXPECT_EQ(isNoValue(f[i]), isNoValue(values[i])) << name.toStdString() << " point " << i;
                if (!isNoValue(values[i])) {
                    EXPECT_DOUBLE_EQ(f[i], values[i]) << name.toStdString() << " point " << i;
                    ++shown;
                }
            }
            EXPECT_GT(shown, 10) << name.toStdString();
        }
    }
}

// The list holds halves of both signs, values a hair off a half and both ends of the 32-bit range.
// 2.5 goes to 2 and 3.5 to 4; 3.4999999999999996 reads as 3.5 at fifteen digits and also goes to
// 4, although the number itself is nearer to 3.
TEST(GroupChartValues, WholeOfIsCLng)
{
    for (double v : {0.0, 2.5, 3.5, -2.5, -3.5, 1.49999, 1.50001, -1.50001, 2.3, -2.3, 1799.7, 3.4999999999999996,
                     2.4999999999999996, -3.4999999999999996, 999999999.5, 1000000000.5, 123456789.49999999, 2147483647.0,
                     -2147483648.0})
        EXPECT_EQ(groupchart::WholeOf(v), CLng(v)) << v;
    // 3e9 is beyond 2147483647, so there is no 32-bit result and the conversion has to throw
    // instead of wrapping.
    EXPECT_THROW(groupchart::WholeOf(3e9), VbError);
}

INSTANTIATE_TEST_SUITE_P(Providers, GroupChartTest,
                         testing::Values(dbaccess::Provider::SQLite, dbaccess::Provider::PostgreSQL), testdb::paramName);

} // namespace
