// The trends page's Year view of a group of 10 sensors on a year of
// one-minute rows in SQLite (525,600 rows, through the date index the sensor
// table is made with): the statistics pass, the group chart (aggregate None:
// every row of the window is read and placed) and the 10 mini graphs.
// The style is All, the one that shows mini graphs and the chart, so the
// statistics pass folds the strips' buckets and the chart's data points as
// it reads and the strips and the chart take them. Goal: the page's work under 1 s.
//   BM_TrendsPageYear   all three, as one page does them (the strips and
//                       the chart take the pass's read);
//   BM_ChartYear        the group chart alone;
//   BM_StripsYear       the mini graphs alone, reading for themselves;
//   BM_StatisticsYear   the statistics pass alone (its one read of the
//                       window, folded for the strips too).
// The local zone is loaded once, as the program has it (host::LocalZone), so
// the figures agree with the page over HTTP (bench/yearpage.sh).
#include "database/sensortables.h"
#include "platform/host/localzone.h"
#include "support/fakehost.h"
#include "web/charts/groupchart.h"
#include "web/charts/minigraph.h"
#include "web/trends/periods.h"
#include "web/pages/statistics.h"
#include "yearsetup.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kSensors = 10;

struct TrendsYear
{
    host::LocalZone zone; // as the program keeps it: loaded once
    QTemporaryDir dir;
    std::unique_ptr<FakeHost> host;
    PluginContext ctx;
    TrendRequest trend;
    const QDateTime end{QDate(2026, 12, 13), QTime(0, 0)};

    TrendsYear()
    {
        host = std::make_unique<FakeHost>(dir.path());
        benchyear::chartClient(ctx, trend, host.get(), dir, end);
        SettingsVars &s = ctx.settings;
        s.MaxVerticalPixels = 16;
        s.GraphColorBase = QStringLiteral("motion/TEMP");
        trend.gGraphStyle = QStringLiteral("All");
        benchyear::loggedGroup(ctx, trend, kSensors);
        TrendGroup &g = trend.group;
        for (int i = 0; i < kSensors; ++i) {
            g.DisplaySensorLocation[i] = QStringLiteral("Room");
            g.DisplaySensorColor[i] = 0x101010 * (i + 3);
            host->setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("ASP"),
                         QStringLiteral("RoomSensor%1").arg(i + 1), QStringLiteral("checked"));
        }
        CreateTemperatureTable(ctx);
        benchyear::fillMinuteRows(ctx, end, kSensors, [](const QDateTime &at, int i) {
            return 1500 + (at.time().hour() * 37 + at.time().minute() * 7 + i * 13) % 1500;
        });
        TrendRequest &t = trend;
        FillPeriodTable(ctx, trend);
        t.gPeriodName = QStringLiteral("Year");
        t.gStartDate = ComputePeriod(ctx, trend, QStringLiteral("Year"), QStringLiteral("12/13/2026"));
        t.gQueryEndDate = t.gEndDate.addDays(1);
        t.gScaleMin = 5;
        t.gScaleMax = 35;
        t.gScaleRange = 30;
    }

    // chartFollows: as on the page, whose chart takes the pass's read.
    qsizetype statistics(bool chartFollows)
    {
        trend.ChartFollows = chartFollows;
        return StatisticsPass(ctx, trend, TrendDataSources(ctx)).size();
    }
    bool chart()
    {
        benchyear::resetRanges(trend);
        return DrawCDChart(ctx, trend, QStringLiteral("None"), 100);
    }
    qsizetype strips()
    {
        qsizetype images = 0;
        MiniGraphReads page;
        for (int k = 1; k <= kSensors; ++k)
            images += DrawGraph(ctx, trend, ctx.settings.Database, ctx.settings.TemperatureTable, QStringLiteral("Avg"),
                                QStringLiteral("Sensor%1").arg(k), 5, 35, &page)
                          .count(QStringLiteral("<img"));
        return images;
    }
};

void BM_TrendsPageYear(benchmark::State &state)
{
    TrendsYear &y = benchyear::once<TrendsYear>();
    for (auto _ : state) {
        if (y.statistics(true) != kSensors)
            state.SkipWithError("a sensor is missing from the statistics");
        if (!y.chart())
            state.SkipWithError("DrawCDChart gave false");
        if (y.strips() == 0)
            state.SkipWithError("no strip drawn");
    }
}
BENCHMARK(BM_TrendsPageYear)->Unit(benchmark::kMillisecond);

void BM_ChartYear(benchmark::State &state)
{
    TrendsYear &y = benchyear::once<TrendsYear>();
    for (auto _ : state) {
        if (!y.chart())
            state.SkipWithError("DrawCDChart gave false");
    }
}
BENCHMARK(BM_ChartYear)->Unit(benchmark::kMillisecond);

void BM_StripsYear(benchmark::State &state)
{
    TrendsYear &y = benchyear::once<TrendsYear>();
    for (auto _ : state) {
        if (y.strips() == 0)
            state.SkipWithError("no strip drawn");
    }
}
BENCHMARK(BM_StripsYear)->Unit(benchmark::kMillisecond);

void BM_StatisticsYear(benchmark::State &state)
{
    TrendsYear &y = benchyear::once<TrendsYear>();
    for (auto _ : state) {
        if (y.statistics(false) != kSensors)
            state.SkipWithError("a sensor is missing from the statistics");
    }
}
BENCHMARK(BM_StatisticsYear)->Unit(benchmark::kMillisecond);

} // namespace
