// On/off tables of a year on SQLite: a relay switching 50 times a day for
// 365 days (18,250 state changes at uneven times).
//   BM_BarChartDuration   one call filling every row's Duration (all rows
//                         emptied again before each run). Goal: < 300 ms.
//   BM_YearStripAndOnTime the relay's on/off strip and its on-time extremes
//                         for the Year period, as the trends page asks for
//                         them (with the call that brings the Durations
//                         up to date first). Goal: < 50 ms.
//   BM_YearStripOnly, BM_YearExtremesOnly: its two main parts.

#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "platform/database/session.h"
#include "support/fakehost.h"
#include "web/charts/onoffstrip.h"
#include "web/charts/ontimebars.h"
#include "web/trends/periods.h"
#include "yearsetup.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// 50 changes a day leave 86400 / 50 = 1728 s between rows on average, the figure the steps in
// fill() are built around; a change here needs a matching change there.
constexpr int kPerDay = 50;
constexpr int kDays = 365;
const QString kRelay = QStringLiteral("tblRelay");

// The database, host and period the benchmarks below work on. The constructor settles the period
// before it calls fill(), because the row dates count back from trend.gQueryEndDate.
struct RelayYear
{
    // Members are destroyed in reverse order, so ctx, which holds a bare pointer to the host, goes
    // before the host, and the directory goes last.
    QTemporaryDir dir;
    std::unique_ptr<FakeHost> host;
    PluginContext ctx;
    TrendRequest trend;
    QDateTime end{QDate(2026, 12, 13), QTime(0, 0)};

    RelayYear()
    {
        // SQLite creates a missing database file but not a missing directory, so Data has to exist
        // before the first session opens.
        QDir(dir.path()).mkpath(QStringLiteral("Data"));
        host = std::make_unique<FakeHost>(dir.path());
        ctx.hs = host.get();
        // The clock stands still at `end`, so results do not depend on the day of the run. The
        // lambda holds `this`: the object must stay at its address.
        ctx.now = [this] { return end; };
        SettingsVars &s = ctx.settings;
        s.UseDatabase = true;
        s.Database = dir.filePath(QStringLiteral("Data/sensors.db"));
        s.DateFieldName = QStringLiteral("SampleDate");
        s.MaxVerticalPixels = 16;
        ctx.trends.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        FillPeriodTable(ctx, trend);
        trend.gPeriodName = QStringLiteral("Year");
        trend.gStartDate = ComputePeriod(ctx, trend, QStringLiteral("Year"), QStringLiteral("12/13/2026"));
        trend.gQueryEndDate = trend.gEndDate.addDays(1);
        // A fallback width, used only if the period calls above left it at zero.
        if (trend.gGraphPixels == 0)
            trend.gGraphPixels = 400;
        fill();
    }

    void fill()
    {
        dbaccess::Session s(vorlanta::db::SensorDatabase(ctx));
        s.exec(s.dialect().createTableSql(
            {kRelay,
             {{QStringLiteral("ID"), dbaccess::ColumnType::Identity, true},
              {QStringLiteral("SampleDate"), dbaccess::ColumnType::DateTime, true},
              {QStringLiteral("Discrete"), dbaccess::ColumnType::Integer, false},
              {QStringLiteral("Duration"), dbaccess::ColumnType::Integer, false}}}));
        // 50 changes a day at uneven times: 1728 s apart on average.
        const QDateTime first(trend.gQueryEndDate.date().addDays(-kDays), QTime(0, 0));
        QList<dbaccess::Row> rows;
        qint64 at = 0;
        for (int i = 0; i < kPerDay * kDays; ++i) {
            // The step runs from 900 to 2556 s. The first three are 900, 2191 and 1825 s, giving
            // rows at 00:15:00, 00:51:31 and 01:21:56. As 1657 shares no factor with 7919, every
            // remainder comes up once in 1657 rows, and the 18,250 steps add up to about 365 days.
            at += 900 + (i * 7919) % 1657;
            // Even rows switch on and odd rows off, so states strictly alternate and the last row
            // is off.
            rows << dbaccess::Row{dbaccess::Dialect::dateValue(first.addSecs(at)), i % 2 == 0 ? 1 : 0};
        }
        // One transaction around all the rows spares SQLite a commit per statement.
        dbaccess::Transaction tx(s);
        // Duration is not among the inserted columns, so it starts out NULL, the state
        // emptyDurations() restores.
        s.insertRows(kRelay, {QStringLiteral("SampleDate"), QStringLiteral("Discrete")}, rows);
        tx.commit();
    }

    void emptyDurations()
    {
        dbaccess::Session s(vorlanta::db::SensorDatabase(ctx));
        s.exec(QStringLiteral("UPDATE \"tblRelay\" SET \"Duration\" = NULL"));
    }
};

RelayYear &year()
{
    return benchyear::once<RelayYear>();
}

void BM_BarChartDuration(benchmark::State &state)
{
    RelayYear &y = year();
    for (auto _ : state) {
        // Emptying is kept off the clock, but opening the session after it is timed along with the
        // call.
        state.PauseTiming();
        y.emptyDurations();
        state.ResumeTiming();
        dbaccess::Session s(vorlanta::db::SensorDatabase(y.ctx));
        BarChartDuration(y.ctx, s, kRelay, QStringLiteral("SampleDate"), y.trend.gStartDate.addDays(-2));
    }
    dbaccess::Session s(vorlanta::db::SensorDatabase(y.ctx));
    const auto filled = s.scalar(QStringLiteral("SELECT COUNT(*) FROM \"tblRelay\" WHERE \"Duration\" IS NOT NULL"));
    state.counters["filled"] = filled ? filled->toDouble() : 0;
    // Nothing here clears the host's log, so an entry left by an earlier call on the same host
    // also fails the run.
    if (!y.host->log.empty())
        state.SkipWithError(y.host->log.front().text.toStdString().c_str());
}
BENCHMARK(BM_BarChartDuration)->Unit(benchmark::kMillisecond);

void BM_YearStripAndOnTime(benchmark::State &state)
{
    RelayYear &y = year();
    TrendRequest &t = y.trend;
    {
        // Fills the Durations before timing starts; the block closes this session before the loop
        // opens its own.
        dbaccess::Session s(vorlanta::db::SensorDatabase(y.ctx));
        BarChartDuration(y.ctx, s, kRelay, QStringLiteral("SampleDate"), t.gStartDate.addDays(-2));
    }
    qsizetype length = 0;
    QList<qint32> extremes;
    for (auto _ : state) {
        length = DrawDiscrete(y.ctx, y.trend, kRelay).size();
        dbaccess::Session s(vorlanta::db::SensorDatabase(y.ctx));
        BarChartDuration(y.ctx, s, kRelay, QStringLiteral("SampleDate"), t.gStartDate);
        extremes = BarChartDurationMaxMin(y.ctx, s, kRelay, QStringLiteral("SampleDate"), t.gPeriodIndex,
                                          t.gStartDate, t.gQueryEndDate);
    }
    state.counters["stripChars"] = double(length);
    // value() gives 0 where the list is too short, so an empty result shows as 0 instead of
    // failing.
    state.counters["maxOn"] = extremes.value(0);
    state.counters["minOn"] = extremes.value(1);
    if (!y.host->log.empty() || length == 0)
        state.SkipWithError("no strip or a logged failure");
}
BENCHMARK(BM_YearStripAndOnTime)->Unit(benchmark::kMillisecond);

// The same apart: the strip alone, and the extremes alone (the grouping
// query over a year of filled Durations).
void BM_YearStripOnly(benchmark::State &state)
{
    RelayYear &y = year();
    for (auto _ : state)
        benchmark::DoNotOptimize(DrawDiscrete(y.ctx, y.trend, kRelay));
}
BENCHMARK(BM_YearStripOnly)->Unit(benchmark::kMillisecond);

void BM_YearExtremesOnly(benchmark::State &state)
{
    RelayYear &y = year();
    TrendRequest &t = y.trend;
    // One session serves all iterations, so unlike in BM_YearStripAndOnTime the cost of opening it
    // is not in the figure.
    dbaccess::Session s(vorlanta::db::SensorDatabase(y.ctx));
    BarChartDuration(y.ctx, s, kRelay, QStringLiteral("SampleDate"), t.gStartDate.addDays(-2));
    for (auto _ : state)
        benchmark::DoNotOptimize(BarChartDurationMaxMin(y.ctx, s, kRelay, QStringLiteral("SampleDate"),
                                                        t.gPeriodIndex, t.gStartDate, t.gQueryEndDate));
}
BENCHMARK(BM_YearExtremesOnly)->Unit(benchmark::kMillisecond);

} // namespace
