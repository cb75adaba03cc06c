// The mini graphs of the trends page on the group chart's year of history
// (8 sensors, 5-minute rows for 365 days, SQLite), with the date index the
// sensor table is made with: the eight strips of one page, aggregate Avg,
// for a 700-pixel client, as the page draws them (the first strip reads
// the page's eight columns together; every iteration is a new page).
// Goals: 24Hour under 30 ms, Year under 1 s.
//   BM_Strips24Hour        144 ten-minute buckets per strip;
//   BM_StripsYear          372 day buckets per strip, the whole table read;
//   BM_*OneQueryPerRow     the same with one query per strip.

#include "web/charts/minigraph.h"
#include "yearchart.h"


#include <benchmark/benchmark.h>

namespace {

void dateIndex(YearChart &y)
{
    dbaccess::Session s(dbaccess::ConnectionSpec::sqlite(y.ctx.settings.Database, false));
    s.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"IX_Temperature\" ON \"Temperature\" (\"SampleDate\")"));
}

void strips(benchmark::State &state, const QString &period, const QString &end, bool together)
{
    YearChart &y = fixture();
    dateIndex(y);
    PluginContext &ctx = y.ctx;
    TrendRequest &t = y.trend;
    ctx.settings.MaxVerticalPixels = 16;
    ctx.settings.GraphColorBase = QStringLiteral("motion/TEMP");
    t.gPeriodName = period;
    t.gStartDate = ComputePeriod(ctx, t, period, end);
    t.gQueryEndDate = t.gHourGiven ? t.gEndDate : t.gEndDate.addDays(1);
    t.gScaleMin = 5;
    t.gScaleMax = 35;
    t.gScaleRange = 30;
    qsizetype images = 0;
    for (auto _ : state) {
        images = 0;
        MiniGraphReads page;
        for (int k = 1; k <= kSensors; ++k) {
            const QString table = QStringLiteral("Temperature");
            const QString column = QStringLiteral("R%1").arg(k);
            const QString html = together
                ? DrawGraph(ctx, t, ctx.settings.Database, table, QStringLiteral("Avg"), column, 5, 35, &page)
                : DrawGraph(ctx, t, ctx.settings.Database, table, QStringLiteral("Avg"), column, 5, 35);
            images += html.count(QStringLiteral("<img"));
        }
        if (images == 0)
            state.SkipWithError("no strip drawn");
    }
    state.counters["images"] = double(images);
}

void BM_Strips24Hour(benchmark::State &state)
{
    strips(state, QStringLiteral("24Hour"), QStringLiteral("12/12/2026 15"), true);
}
BENCHMARK(BM_Strips24Hour)->Unit(benchmark::kMillisecond);

void BM_StripsYear(benchmark::State &state)
{
    strips(state, QStringLiteral("Year"), QStringLiteral("12/13/2026"), true);
}
BENCHMARK(BM_StripsYear)->Unit(benchmark::kMillisecond);

void BM_Strips24HourOneQueryPerRow(benchmark::State &state)
{
    strips(state, QStringLiteral("24Hour"), QStringLiteral("12/12/2026 15"), false);
}
BENCHMARK(BM_Strips24HourOneQueryPerRow)->Unit(benchmark::kMillisecond);

void BM_StripsYearOneQueryPerRow(benchmark::State &state)
{
    strips(state, QStringLiteral("Year"), QStringLiteral("12/13/2026"), false);
}
BENCHMARK(BM_StripsYearOneQueryPerRow)->Unit(benchmark::kMillisecond);

} // namespace
