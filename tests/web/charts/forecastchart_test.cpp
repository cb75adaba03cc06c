// The forecast chart on the recording component (and once on the QPainter
// one): series chosen by the [ASP] keys, the query, values and gaps, month
// labels, the drawing calls, and the paths that leave an earlier image alone.
#include "groupchartfixture.h"

#include "database/forecasttables.h"
#include "web/charts/chartstate.h"
#include "web/charts/forecastchart.h"

#include <QImageReader>

namespace {

using chart::isNoValue;

// Drives DrawCDForecast over a real comparison table on each database provider and inspects what
// the recording chart component was asked to draw. The fixture sets the Forecast period, tests
// insert daily rows and tick series keys in the ini file, and the results are read from the
// recorder's data sets, labels and calls, or from the host's log. The recorder, log and ini
// settings outlive a single drawing, so tests that draw repeatedly clear what the next check
// reads. The last test uses the QPainter component and reads the image file back.
const QString kCompare = QStringLiteral("tblTemperatureForecast");

class ForecastChartTest : public GroupChartFixture
{
protected:
    void SetUp() override
    {
        GroupChartFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // table would be created for a skipped test.
        if (IsSkipped())
            return;
        CreateTemperatureForecastTable(ctx);
        forecastPeriod(QStringLiteral("6/30/2026"));
        // The per-client cases append this address to a key's name, so the two must match.
        ctx.web.gRemoteAddr = QStringLiteral("192.168.1.20");
    }
    // The Forecast period ending on `end`: daily buckets from 365 days before.
    void forecastPeriod(const QString &end)
    {
        period(QStringLiteral("Forecast"), end);
        // The query takes dates before gQueryEndDate, so the end moves one day on to keep the rows
        // of the last day itself.
        trend.gQueryEndDate = trend.gEndDate.addDays(1);
    }
    // Inserts one row dated at midnight. Each pair is a column number and its value: {8, 2150}
    // writes R8 = 2150. Columns not named are left out of the insert.
    void day(const QDate &d, const QList<std::pair<int, QVariant>> &values)
    {
        QStringList columns;
        QVariantList v;
        for (const auto &[n, value] : values) {
            columns << QStringLiteral("R%1").arg(n);
            v << value;
        }
        insert(kCompare, QStringLiteral("SampleDate"), QDateTime(d, QTime(0, 0)), columns, v);
    }
    void tick(const QString &key) { host->setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("ASP"), key, QStringLiteral("checked")); }
    // The table holds hundredths of a degree, so the default divisor of 100 turns 2150 into 21.5.
    bool drawForecast(float divisor = 100) { return DrawCDForecast(ctx, trend, QStringLiteral("None"), divisor); }
    // Buckets are one day long, so the number of days since the window's start is also the index
    // into a series' values and into the axis labels.
    int bucketOf(const QDate &d) const { return int(start().date().daysTo(d)); }
    // Data point -> label of the labelled points.
    QMap<int, QString> shownLabels() const
    {
        QMap<int, QString> out;
        const QStringList l = record->labels.value(QStringLiteral("XAxis"));
        // The recorded list has an entry for each point, empty where no label is shown; the list
        // position is the data point.
        for (int i = 0; i < l.size(); ++i) {
            if (!l[i].isEmpty())
                out.insert(i, l[i]);
        }
        return out;
    }
};

TEST_P(ForecastChartTest, NoSeriesDrawsAxesLegendAndStampWithoutLines)
{
    debugOn();
    // The row is needed although no series is ticked: without rows in the window the drawing
    // returns false and makes no calls.
    day(QDate(2026, 3, 1), {{8, 2150}});
    ASSERT_TRUE(drawForecast());
    EXPECT_EQ(debugLines(QStringLiteral("DrawForecast SQL = ")),
              QStringList{QStringLiteral("DrawForecast SQL = SELECT \"SampleDate\" FROM \"tblTemperatureForecast\" "
                                         "WHERE \"SampleDate\" >= ? AND \"SampleDate\" < ? ORDER BY \"SampleDate\"")});
    EXPECT_EQ(debugLines(QStringLiteral("DrawForecast Sensor Count")),
              QStringList{QStringLiteral("DrawForecast Sensor Count = 14")});
    EXPECT_TRUE(record->dataSets.empty());
    const QStringList expected{
        QStringLiteral("api.XYChart(700, 305)"),
        QStringLiteral("chart.setBackground(14540253, 0, 1)"),
        QStringLiteral("chart.setPlotArea(55, 45, 560, 220, 16777215, -1, -1, 14540253, -1)"),
        QStringLiteral("chart.addLegend(55, 4, false, \"\", 8)"),
        QStringLiteral("legend.setBackground(Transparent)"),
        QStringLiteral("chart.addText(580, 283, \"Updated at 2:07 PM\", \"\", 8)"),
        QStringLiteral("yaxis.setTitle(\"\"Degrees\"\", \"\", -1)"),
    };
    EXPECT_EQ(record->calls.mid(0, expected.size()), expected);
    // Only the start of the label call is compared, as its long list is covered by the month label
    // test. value(7) gives an empty string if too few calls were recorded, which fails the check
    // rather than reading past the end.
    EXPECT_TRUE(record->calls.value(7).startsWith(QStringLiteral("XAxis.setLabels([")));
    EXPECT_EQ(record->calls.mid(8), (QStringList{QStringLiteral("XAxis.setTitle(\"Forecasted Temperature (month)\", \"\", -1)"),
                                                 QStringLiteral("chart.addLineLayer()"),
                                                 QStringLiteral("layer1.setLineWidth(1)"),
                                                 QStringLiteral("chart.makeChart(\"%1\")").arg(trend.gChartImagePath)}));
}

// With retain set, only keys ending in the client's address count, so a plain FLocalMax is
// ignored. expectedColumns has no leading comma; it is empty when just the date is selected.
struct KeyCase
{
    const char *name;
    bool retain;
    QStringList ticked;
    QStringList expectedSeries;
    QString expectedColumns;
};

TEST_P(ForecastChartTest, SeriesChosenByTheirKeys)
{
    const std::vector<KeyCase> cases{
        {"only Local Max", false, {QStringLiteral("FLocalMax")}, {QStringLiteral("Local Max")}, QStringLiteral("\"R8\"")},
        {"two, in column order", false, {QStringLiteral("F5DayMax"), QStringLiteral("F1DayMin")},
         {QStringLiteral("1-Day Min"), QStringLiteral("5-Day Max")}, QStringLiteral("\"R3\",\"R14\"")},
        {"per client: the address's own keys", true,
         {QStringLiteral("FLocalMax"), QStringLiteral("FCurrentMin192.168.1.20")}, {QStringLiteral("Current Min")},
         QStringLiteral("\"R2\"")},
        {"per client: another client's key", true, {QStringLiteral("FLocalMax192.168.1.21")}, {}, QString()},
    };
    debugOn();
    day(QDate(2026, 3, 1), {{2, 100}, {3, 200}, {8, 300}, {14, 400}});
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Keys ticked by the previous case would otherwise add their series to this one.
        host->ClearIniSection(QStringLiteral("ASP"), QStringLiteral("Vorlanta.ini"));
        ctx.settings.RetainSettingByClient = c.retain;
        for (const QString &k : c.ticked)
            tick(k);
        record->dataSets.clear();
        ASSERT_TRUE(drawForecast());
        QStringList names;
        for (const auto &d : record->dataSets)
            names << d.name;
        EXPECT_EQ(names, c.expectedSeries);
        // Debug lines pile up over the cases, so the last one belongs to this drawing.
        const QString sql = debugLines(QStringLiteral("DrawForecast SQL = ")).last();
        const QString columns = c.expectedColumns.isEmpty() ? QString() : QLatin1Char(',') + c.expectedColumns;
        EXPECT_TRUE(sql.startsWith(QStringLiteral("DrawForecast SQL = SELECT \"SampleDate\"") + columns + QStringLiteral(" FROM")))
            << sql.toStdString();
    }
}

// Over four days a gap comes from a stored 0, from a column left NULL and from a day without a
// row. Local Min comes first although it was ticked second, because series follow column order.
TEST_P(ForecastChartTest, ZeroAndNullAreGapsValuesAreDivided)
{
    tick(QStringLiteral("FLocalMax"));
    tick(QStringLiteral("FLocalMin"));
    const QDate d(2026, 3, 1);
    day(d, {{1, 0}, {8, 2150}});
    day(d.addDays(1), {{1, -475}});
    day(d.addDays(3), {{8, 10}});
    ASSERT_TRUE(drawForecast());
    ASSERT_EQ(record->dataSets.size(), 2u);
    const chart::Values &min = record->dataSets[0].values;
    const chart::Values &max = record->dataSets[1].values;
    EXPECT_EQ(record->dataSets[0].name, QStringLiteral("Local Min"));
    EXPECT_EQ(record->dataSets[1].color, -1);
    ASSERT_EQ(max.size(), trend.gDataPoints + 1);
    const int b = bucketOf(d);
    EXPECT_TRUE(isNoValue(min[b]));
    EXPECT_DOUBLE_EQ(max[b], 21.5);
    EXPECT_DOUBLE_EQ(min[b + 1], double(-4.75f));
    EXPECT_TRUE(isNoValue(max[b + 1]));
    EXPECT_TRUE(isNoValue(max[b + 2]));
    // The quotient is a float: 10 / 100 gives 0.1f, which widened to double is too far from 0.1
    // for EXPECT_DOUBLE_EQ.
    EXPECT_DOUBLE_EQ(max[b + 3], double(0.1f));
    int values = 0;
    for (const chart::Values *row : {&min, &max})
        for (double v : *row)
            values += isNoValue(v) ? 0 : 1;
    // The three are 21.5, -4.75 and 0.1; any other bucket of either series must be a gap.
    EXPECT_EQ(values, 3);
}

// The comparison table keeps its R1..R14 whatever prefix the sensor table's
// columns take: a table made under another prefix and the chart that reads
// it agree, so the Forecast period is never left with statistics and no
// chart.
TEST_P(ForecastChartTest, ColumnsAreTheComparisonTablesOwnWhateverTheFieldPrefix)
{
    // SetUp has already made the table under the default settings, so it is dropped to have it
    // made again under the other prefix.
    open()->exec(QStringLiteral("DROP TABLE \"tblTemperatureForecast\""));
    ctx.settings.TemperatureFieldPrefix = QStringLiteral("T");
    CreateTemperatureForecastTable(ctx);
    const QStringList made = columnNames(kCompare);
    for (int i = 1; i <= 14; ++i) {
        EXPECT_TRUE(made.contains(QStringLiteral("R%1").arg(i), Qt::CaseInsensitive)) << i;
        EXPECT_FALSE(made.contains(QStringLiteral("T%1").arg(i), Qt::CaseInsensitive)) << i;
    }
    const QDate d(2026, 3, 1);
    day(d, {{3, 200}, {8, 2150}});
    tick(QStringLiteral("FLocalMax"));
    tick(QStringLiteral("F1DayMin"));
    debugOn();
    ASSERT_TRUE(drawForecast());
    EXPECT_TRUE(debugLines(QStringLiteral("DrawForecast SQL = "))
                    .value(0)
                    .startsWith(QStringLiteral("DrawForecast SQL = SELECT \"SampleDate\",\"R3\",\"R8\" FROM")));
    ASSERT_EQ(record->dataSets.size(), 2u);
    EXPECT_DOUBLE_EQ(record->dataSets[0].values[bucketOf(d)], 2.0);
    EXPECT_DOUBLE_EQ(record->dataSets[1].values[bucketOf(d)], 21.5);
    EXPECT_FALSE(host->logged(QStringLiteral(" DrawCDForecast")));
}

// Rows are written for `days` consecutive days from firstRow. expected maps the first day of a
// month to its label, and no other point may have one.
struct LabelCase
{
    const char *name;
    QString end;
    QDate firstRow;
    int days;
    QMap<QDate, QString> expected;
};

TEST_P(ForecastChartTest, MonthLabelsFromTheMonthAfterTheFirstRow)
{
    // Sixty days from 20 March end on 18 May, so 1 April and 1 May are labelled while March, the
    // month of the first row, is not. From 10 December they end on 7 February, which takes the
    // month number from 12 round to 1.
    const std::vector<LabelCase> cases{
        {"from 20 March", QStringLiteral("6/30/2026"), QDate(2026, 3, 20), 60,
         {{QDate(2026, 4, 1), QStringLiteral("4")}, {QDate(2026, 5, 1), QStringLiteral("5")}}},
        {"December to January", QStringLiteral("3/31/2026"), QDate(2025, 12, 10), 60,
         {{QDate(2026, 1, 1), QStringLiteral("1")}, {QDate(2026, 2, 1), QStringLiteral("2")}}},
        // The label waits for the month after the last labelled one.
        {"a month without rows ends the labels", QStringLiteral("6/30/2026"), QDate(2026, 1, 15), 1, {}},
    };
    tick(QStringLiteral("FCurrentMax"));
    for (const LabelCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto s = open();
        s->exec(QStringLiteral("DELETE FROM \"tblTemperatureForecast\""));
        forecastPeriod(c.end);
        for (int i = 0; i < c.days; ++i)
            day(c.firstRow.addDays(i), {{9, 1000 + i}});
        if (c.days == 1) // then a row in March only, none in February
            day(QDate(2026, 3, 2), {{9, 1000}});
        record->labels.clear();
        ASSERT_TRUE(drawForecast());
        QMap<int, QString> expected;
        // Days become points only after forecastPeriod, because bucketOf depends on the window's
        // start.
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            expected.insert(bucketOf(it.key()), it.value());
        EXPECT_EQ(shownLabels(), expected);
    }
}

TEST_P(ForecastChartTest, NoRowsOrAFailureKeepTheEarlierImage)
{
    tick(QStringLiteral("FLocalMax"));
    QFile old(trend.gChartImagePath);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier image");
    old.close();
    // A missing file reads as an empty array, so an image that was deleted fails the comparison
    // just as an overwritten one does.
    auto image = [this] {
        QFile f(trend.gChartImagePath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    // Rows outside the window only: false, nothing drawn, nothing logged.
    day(start().date().addDays(-1), {{8, 100}});
    // One row lies a day before the start and one on the end date, which the query excludes, so
    // both edges of the window are tried.
    day(trend.gQueryEndDate.date(), {{8, 100}});
    host->log.clear();
    EXPECT_FALSE(drawForecast());
    EXPECT_TRUE(record->calls.isEmpty());
    EXPECT_TRUE(host->log.empty());

    // Failures: logged, false, no image.
    day(QDate(2026, 3, 1), {{8, 100}});
    struct Failure
    {
        const char *name;
        std::function<void()> arrange;
        float divisor;
    };
    // The case that drops the table stands last, since the loop does not create it again.
    const std::vector<Failure> failures{
        {"the component refuses the image", [this] { record->refuse = {QStringLiteral("chart.makeChart")}; }, 100},
        {"a zero divisor", [] {}, 0},
        {"a row beyond the last data point", [this] { trend.gDataPoints = 10; }, 100},
        {"no bucket size", [this] { trend.gBucketSize[trends::ForecastPeriod] = 0; }, 100},
        {"no table", [this] {
             auto s = open();
             s->exec(QStringLiteral("DROP TABLE \"tblTemperatureForecast\""));
         }, 100},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.name);
        // The period is set before arrange, which then changes its data points or bucket size; the
        // other way round the changes could be overwritten.
        forecastPeriod(QStringLiteral("6/30/2026"));
        record->refuse.clear();
        f.arrange();
        host->log.clear();
        EXPECT_FALSE(drawForecast(f.divisor));
        EXPECT_TRUE(host->logged(QStringLiteral(" DrawCDForecast")));
        EXPECT_EQ(image(), QByteArray("earlier image"));
    }
}

TEST_P(ForecastChartTest, QPainterComponentWritesTheJpeg)
{
    // A fresh ChartState drops the recording component, so this drawing writes a real file.
    ctx.chart = ChartState();
    tick(QStringLiteral("FLocalMax"));
    tick(QStringLiteral("F1DayMax"));
    // Ninety days give Local Max 15 to 19 degrees, while R10 is 0 on every fifth day, so the
    // painter also meets a line with gaps.
    for (int i = 0; i < 90; ++i)
        day(QDate(2026, 2, 1).addDays(i), {{8, 1500 + (i % 9) * 50}, {10, i % 5 == 0 ? 0 : 1450 + i * 3}});
    ASSERT_TRUE(drawForecast());
    QImageReader reader(trend.gChartImagePath);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.read().size(), QSize(700, 305));
}

INSTANTIATE_TEST_SUITE_P(Providers, ForecastChartTest,
                         testing::Values(dbaccess::Provider::SQLite, dbaccess::Provider::PostgreSQL), testdb::paramName);

} // namespace
