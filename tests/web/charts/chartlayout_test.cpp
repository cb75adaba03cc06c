// The group chart as the QPainter component lays it out, on a year of
// history thinned the way record thinning leaves it (every 5 minutes for
// the last 30 days, then wider, one row an hour past 180 days): for every
// period the legend stays above the plot, no two X labels touch and the
// Year chart's first label is the year it stands under; a thinned week is
// one line, and an outage of a day breaks it.
#include "web/charts/groupchartfixture.h"
#include "web/charts/groupchartgaps.h"

#include "platform/chart/painterchart.h"

#include <QCoreApplication>
#include <QImage>

namespace {

// What one drawing laid out, kept after the chart is gone.
struct Seen
{
    int width = 0;
    int height = 0;
    QRect plot;
    QList<QRect> legend;
    QList<chart::LabelBox> labels;
    QList<int> runs; // connected runs of each line data set
    int points = 0;
    QImage image;
};

class KeptChart : public chart::PainterChart
{
public:
    KeptChart(int w, int h, std::shared_ptr<Seen> seen) : PainterChart(w, h, QString()), m_seen(std::move(seen)) {}
    void makeChart(const QString &) override
    {
        Seen &s = *m_seen;
        s = Seen();
        s.width = width();
        s.height = height();
        s.plot = plotRect();
        for (const chart::LegendBox &b : legendLayout())
            s.legend << b.box;
        s.labels = timeLabelLayout();
        s.points = dataPointCount();
        s.image = render();
        for (const auto &l : layers()) {
            if (l->kind != chart::PainterLayer::Kind::Line)
                continue;
            for (const auto &d : l->dataSets)
                s.runs << int(runsOf(*l, *d).size());
        }
    }

private:
    std::shared_ptr<Seen> m_seen;
};

class KeepingApi : public chart::ChartApi
{
public:
    explicit KeepingApi(std::shared_ptr<Seen> seen) : m_seen(std::move(seen)) {}
    std::unique_ptr<chart::XYChart> XYChart(int w, int h) override { return std::make_unique<KeptChart>(w, h, m_seen); }

private:
    std::shared_ptr<Seen> m_seen;
};

class ChartLayoutTest : public GroupChartFixture
{
protected:
    void SetUp() override
    {
        GroupChartFixture::SetUp();
        if (IsSkipped())
            return;
        seen = std::make_shared<Seen>();
        ctx.chart.ChartApi = [s = seen](PluginContext &) { return std::make_unique<KeepingApi>(s); };
        SettingsVars &set = ctx.settings;
        set.DataCollectionInterval = QStringLiteral("5");
        set.WeedFirstDays = QStringLiteral("30");
        set.WeedLastDays = QStringLiteral("180");
        set.WeedMaxInterval = QStringLiteral("60");
        set.ConnectDots = false;
        // Long names: the legend needs more than one row.
        member(QStringLiteral("R1"), 0, 0, 0xCC0000, true, QStringLiteral("Temperature"), false, QStringLiteral("Outside north wall"));
        member(QStringLiteral("R2"), 0, 0, 0x00AA00, true, QStringLiteral("Temperature"), false, QStringLiteral("Living room by the window"));
        member(QStringLiteral("R3"), 0, 0, 0x0000CC, true, QStringLiteral("Temperature"), false, QStringLiteral("Cellar next to the boiler"));
        member(QStringLiteral("R4"), 0, 0, 0x888800, true, QStringLiteral("Temperature"), false, QStringLiteral("Attic under the roof"));
    }

    // A year of rows up to the clock, spaced as thinning leaves them; none
    // inside [outageFrom, outageTo).
    void yearOfRows(const QDateTime &outageFrom = {}, const QDateTime &outageTo = {})
    {
        QList<dbaccess::Row> rows;
        const QDateTime first = clock.addDays(-366);
        for (QDateTime t = first; t <= clock;) {
            if (!(outageFrom.isValid() && t >= outageFrom && t < outageTo)) {
                const double h = t.time().hour() + t.time().minute() / 60.0;
                const int v = int(1000 + 800 * std::sin(h / 24.0 * 2 * M_PI));
                rows << dbaccess::Row{dbaccess::Dialect::dateValue(t), v, v + 500, v - 300, v + 200};
            }
            const double spacing = groupchart::ThinnedSpacingMinutes(ctx.settings, t, clock);
            t = t.addSecs(qint64(std::llround(spacing)) * 60);
        }
        auto s = open();
        s->begin(); // one commit, not one per row
        s->insertRows(QStringLiteral("Temperature"), {"SampleDate", "R1", "R2", "R3", "R4"}, rows);
        s->commit();
    }

    std::shared_ptr<Seen> seen;
};

const char *const kPeriods[] = {"Daily", "Weekly", "Monthly", "Yearly", "6Hour", "24Hour", "72Hour",
                                "Week",  "2Week",  "Month",   "2Month", "3Month", "6Month", "Year"};

TEST_P(ChartLayoutTest, LegendAboveThePlotAndLabelsApartForEveryPeriod)
{
    yearOfRows();
    for (const char *name : kPeriods) {
        SCOPED_TRACE(name);
        period(QString::fromLatin1(name), QStringLiteral("3/5/2026 14:00"));
        ASSERT_TRUE(draw()) << name;
        const Seen &s = *seen;
        // For a person to review, beside the pages' screenshots.
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        s.image.save(folder + QStringLiteral("/chart-%1.png").arg(QLatin1String(name)));
        ASSERT_GE(s.legend.size(), 4);
        EXPECT_GT(s.legend.last().bottom(), s.legend.first().bottom()) << "the legend should need two rows";
        for (const QRect &box : s.legend)
            EXPECT_LT(box.bottom(), s.plot.top()) << "legend entry at " << box.y() << ", plot from " << s.plot.top();
        ASSERT_FALSE(s.labels.isEmpty());
        for (qsizetype i = 0; i < s.labels.size(); ++i) {
            const QRectF &b = s.labels[i].box;
            EXPECT_GE(b.left(), 0);
            EXPECT_LE(b.right(), s.width);
            if (i > 0) {
                EXPECT_LT(s.labels[i - 1].box.right(), b.left())
                    << s.labels[i - 1].text.toStdString() << " runs into " << s.labels[i].text.toStdString();
            }
        }
    }
}

TEST_P(ChartLayoutTest, TheYearChartsFirstLabelIsItsOwnYear)
{
    yearOfRows();
    for (const QString &end : {QStringLiteral("3/5/2026 14:00"), QStringLiteral("12/20/2025 10:00"),
                               QStringLiteral("1/10/2026 10:00")}) {
        SCOPED_TRACE(end.toStdString());
        period(QStringLiteral("Year"), end);
        ASSERT_TRUE(draw());
        ASSERT_FALSE(seen->labels.isEmpty());
        const chart::LabelBox &first = seen->labels.first();
        // The label's point: whole days from the start of the window.
        const QDate under = start().date().addDays(qint64(first.index));
        EXPECT_EQ(first.text, QString::number(under.year())) << "under " << under.toString(Qt::ISODate).toStdString();
    }
}

struct BoundaryCase
{
    const char *period;
    const char *chartWidth; // plot width in pixels
    QStringList mustShow;   // labels that must be drawn
    bool monthsOnly;        // every label drawn is a month's name
};

// Where labels would touch, the ones that mark a new day or month stay and
// the hours or days between them give way; month-scale periods name months.
TEST_P(ChartLayoutTest, EveryDayAndMonthBoundaryCarriesItsName)
{
    yearOfRows();
    static const QRegularExpression monthName(QStringLiteral("^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)$"));
    const std::vector<BoundaryCase> cases = {
        {"72Hour", "560", {QStringLiteral("3-Mar"), QStringLiteral("4-Mar"), QStringLiteral("5-Mar")}, false},
        {"72Hour", "300", {QStringLiteral("3-Mar"), QStringLiteral("4-Mar"), QStringLiteral("5-Mar")}, false},
        {"2Month", "560", {QStringLiteral("Feb"), QStringLiteral("Mar")}, true},
        {"3Month", "560", {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar")}, true},
        {"6Month", "560",
         {QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec"), QStringLiteral("Jan"), QStringLiteral("Feb"),
          QStringLiteral("Mar")},
         true},
        {"6Month", "300",
         {QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec"), QStringLiteral("Jan"), QStringLiteral("Feb"),
          QStringLiteral("Mar")},
         true},
    };
    for (const BoundaryCase &c : cases) {
        SCOPED_TRACE(std::string(c.period) + " at " + c.chartWidth);
        ctx.settings.ClientChartWidth = QStringList{QLatin1String(c.chartWidth)};
        period(QString::fromLatin1(c.period), QStringLiteral("3/5/2026 14:00"));
        ASSERT_TRUE(draw());
        QStringList drawn;
        for (const chart::LabelBox &l : seen->labels)
            drawn << l.text;
        for (const QString &name : c.mustShow)
            EXPECT_TRUE(drawn.contains(name)) << name.toStdString() << " missing from " << drawn.join(' ').toStdString();
        if (c.monthsOnly) {
            EXPECT_EQ(drawn, c.mustShow);
            for (const QString &text : drawn)
                EXPECT_TRUE(monthName.match(text).hasMatch()) << text.toStdString();
        }
        for (qsizetype i = 1; i < seen->labels.size(); ++i)
            EXPECT_LT(seen->labels[i - 1].box.right(), seen->labels[i].box.left());
    }
}

struct GapCase
{
    const char *name;
    int outageHours; // 0: none
    bool connectDots;
    int runs;
};

TEST_P(ChartLayoutTest, AThinnedWeekIsOneLineAndADaysOutageBreaksIt)
{
    // The week ending 200 days back: one row an hour, as thinning left it.
    const QDateTime end = clock.addDays(-200);
    const QDateTime outage = end.addDays(-3);
    const std::vector<GapCase> cases = {
        {"thinned", 0, false, 1},
        {"a day's outage", 24, false, 2},
        {"three hours without a row", 2, false, 2},
        {"outage with Always Connect Dots", 24, true, 1},
    };
    for (const GapCase &c : cases) {
        SCOPED_TRACE(c.name);
        open()->exec(QStringLiteral("DELETE FROM ") + dbaccess::Dialect::quote(QStringLiteral("Temperature")));
        if (c.outageHours > 0)
            yearOfRows(outage, outage.addSecs(qint64(c.outageHours) * 3600));
        else
            yearOfRows();
        ctx.settings.ConnectDots = c.connectDots;
        period(QStringLiteral("Week"), end.toString(QStringLiteral("M/d/yyyy H:00")));
        ASSERT_TRUE(draw());
        ASSERT_EQ(seen->runs.size(), 4);
        for (int runs : seen->runs)
            EXPECT_EQ(runs, c.runs);
    }
}

struct ScreenCase
{
    const char *name;
    const char *width, *imageHeight, *plotWidth, *plotHeight;
};

// A group of any size keeps a plot of the screen's size and shows every
// entry of its legend inside the image, clear of the plot and its labels:
// a legend too long for the room above the plot goes below the X axis and
// the image grows by its rows (the page's frame follows the image).
TEST_P(ChartLayoutTest, AGroupOfAnySizeKeepsThePlotAndEveryLegendEntryInTheImage)
{
    const std::vector<ScreenCase> screens = {{"the default screen", "600", "300", "520", "210"},
                                             {"a wide screen", "1000", "580", "920", "490"}};
    QStringList columns;
    for (int i = 1; i <= 45; ++i)
        columns << QStringLiteral("R%1").arg(i);
    {
        auto s = open();
        for (int i = 5; i <= 45; ++i)
            s->exec(QStringLiteral("ALTER TABLE \"Temperature\" ADD COLUMN \"R%1\" INTEGER").arg(i));
        QList<dbaccess::Row> rows;
        for (int m = 23 * 60; m >= 0; m -= 5) {
            dbaccess::Row r{dbaccess::Dialect::dateValue(clock.addSecs(-60 * m))};
            for (int i = 1; i <= 45; ++i)
                r << 1000 + 40 * i + m / 6;
            rows << r;
        }
        s->insertRows(QStringLiteral("Temperature"), QStringList{QStringLiteral("SampleDate")} + columns, rows);
    }
    trend.group.reset(1);
    trend.group.DisplaySensorCount = 0;
    for (int i = 1; i <= 45; ++i)
        member(columns.at(i - 1), 0, 0, 0x010101 * (i * 5), true, QStringLiteral("Temperature"), false,
               QStringLiteral("Radiator %1").arg(i));
    const TrendGroup all = trend.group;
    for (const ScreenCase &screen : screens) {
        SettingsVars &set = ctx.settings;
        set.ClientChartOverallWidth = QStringList{QLatin1String(screen.width)};
        set.ClientChartImageHeight = QStringList{QLatin1String(screen.imageHeight)};
        set.ClientChartWidth = QStringList{QLatin1String(screen.plotWidth)};
        set.ClientChartHeight = QStringList{QLatin1String(screen.plotHeight)};
        set.LegendHeight = 35;
        for (const int size : {4, 24, 45}) {
            SCOPED_TRACE(QStringLiteral("%1 sensors on %2").arg(size).arg(QLatin1String(screen.name)).toStdString());
            trend.group = all;
            trend.group.DisplaySensorCount = qint16(size);
            period(QStringLiteral("24Hour"), clock.addSecs(3600).toString(QStringLiteral("M/d/yyyy H:00")));
            trend.ChartImageHeight = 0;
            ASSERT_TRUE(draw());
            const Seen &s = *seen;
            const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
            QDir().mkpath(folder);
            s.image.save(folder + QStringLiteral("/chart-group%1-%2.png").arg(size).arg(QLatin1String(screen.width)));
            EXPECT_GE(s.plot.height(), QString::fromLatin1(screen.plotHeight).toInt()) << "the plot was squeezed";
            EXPECT_EQ(s.width, QString::fromLatin1(screen.width).toInt());
            EXPECT_GE(s.height, QString::fromLatin1(screen.imageHeight).toInt());
            EXPECT_EQ(s.image.size(), QSize(s.width, s.height));
            EXPECT_EQ(trend.ChartImageHeight, s.height) << "the page's frame would cut the image";
            ASSERT_EQ(s.legend.size(), size);
            int labelsBottom = s.plot.bottom();
            for (const chart::LabelBox &l : s.labels)
                labelsBottom = std::max(labelsBottom, int(l.box.bottom()));
            for (const QRect &box : s.legend) {
                EXPECT_TRUE(QRect(0, 0, s.width, s.height).contains(box)) << "entry at " << box.x() << "," << box.y();
                EXPECT_FALSE(box.intersects(s.plot)) << "entry at " << box.x() << "," << box.y();
                EXPECT_TRUE(box.bottom() < s.plot.top() || box.top() > labelsBottom)
                    << "entry at " << box.y() << " runs into the X labels ending at " << labelsBottom;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Providers, ChartLayoutTest,
                         ::testing::Values(dbaccess::Provider::SQLite, dbaccess::Provider::PostgreSQL), testdb::paramName);

// The spacing thinning leaves, by age of the row.
TEST(ThinnedSpacing, GrowsFromTheLoggingIntervalToTheWidest)
{
    SettingsVars s;
    s.DataCollectionInterval = QStringLiteral("5");
    s.WeedFirstDays = QStringLiteral("30");
    s.WeedLastDays = QStringLiteral("180");
    s.WeedMaxInterval = QStringLiteral("60");
    const QDateTime now(QDate(2026, 3, 5), QTime(12, 0));
    EXPECT_DOUBLE_EQ(groupchart::ThinnedSpacingMinutes(s, now.addDays(-2), now), 5);
    EXPECT_DOUBLE_EQ(groupchart::ThinnedSpacingMinutes(s, now.addDays(-105), now), 32.5);
    EXPECT_DOUBLE_EQ(groupchart::ThinnedSpacingMinutes(s, now.addDays(-200), now), 60);
    s.WeedLastDays = QStringLiteral("30"); // one step: the quick rule
    EXPECT_DOUBLE_EQ(groupchart::ThinnedSpacingMinutes(s, now.addDays(-31), now), 60);
    s.WeedMaxInterval = QStringLiteral("x"); // not a number: nothing wider than logging
    EXPECT_DOUBLE_EQ(groupchart::ThinnedSpacingMinutes(s, now.addDays(-31), now), 5);
}

} // namespace
