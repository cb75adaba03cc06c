// The trends page's Year view of a group of 10 sensors on a year of
// one-minute rows in SQLite (525,600 rows, through the date index the sensor
// table is made with): the statistics pass, the group chart (aggregate None:
// every row of the window is read and placed) and the 10 mini graphs.
// Goal: the page's work under 1 s.
//   BM_TrendsPageYear   all three, as one page does them;
//   BM_ChartYear        the group chart alone;
//   BM_StatisticsYear   the bare statistics query pass (the anchor).
#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "database/sensortables.h"
#include "platform/database/session.h"
#include "support/chartsettings.h"
#include "support/fakehost.h"
#include "web/charts/groupchart.h"
#include "web/charts/minigraph.h"
#include "web/pages/periods.h"
#include "web/pages/statistics.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSensors = 10;

struct TrendsYear
{
    QTemporaryDir dir;
    std::unique_ptr<FakeHost> host;
    PluginContext ctx;
    const QDateTime end{QDate(2026, 12, 13), QTime(0, 0)};

    TrendsYear()
    {
        QDir(dir.path()).mkpath(QStringLiteral("HTML/Vorl"));
        QDir(dir.path()).mkpath(QStringLiteral("Data"));
        host = std::make_unique<FakeHost>(dir.path());
        ctx.hs = host.get();
        ctx.now = [this] { return end; };
        SettingsVars &s = ctx.settings;
        s.UseDatabase = true;
        s.Database = dir.filePath(QStringLiteral("Data/sensors.db"));
        s.DatabaseName = s.Database;
        setClientChartSettings(s);
        s.MaxVerticalPixels = 16;
        s.GraphColorBase = QStringLiteral("motion/TEMP");
        TrendState &t = ctx.trends;
        t.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        t.gGraphStyle = QStringLiteral("Line");
        t.gChartImagePath = dir.filePath(QStringLiteral("HTML/Vorl/year.jpg"));
        LoggedSensorTable &l = ctx.sensors.LoggedSensorList;
        l.resetToSpare();
        TrendGroup &g = t.group;
        g.reset(kSensors);
        g.DisplaySensorCount = kSensors;
        for (int i = 0; i < kSensors; ++i) {
            const QString field = QStringLiteral("Sensor%1").arg(i + 1);
            l.SensorDeviceCode.insert(i, QStringLiteral("R%1").arg(i + 1));
            l.SensorDatabaseField.insert(i, field);
            l.SensorDeviceType.insert(i, 0);
            g.DisplaySensorDevice[i] = QStringLiteral("R%1").arg(i + 1);
            g.DisplaySensorField[i] = field;
            g.DisplaySensorDatabase[i] = s.Database;
            g.DisplaySensorTable[i] = s.TemperatureTable;
            g.DisplaySensorName[i] = field;
            g.DisplaySensorLocation[i] = QStringLiteral("Room");
            g.DisplaySensorColor[i] = 0x101010 * (i + 3);
            host->setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("ASP"), QStringLiteral("Room") + field,
                         QStringLiteral("checked"));
        }
        CreateTemperatureTable(ctx);
        fill();
        FillPeriodTable(ctx);
        t.gPeriodName = QStringLiteral("Year");
        t.gStartDate = ComputePeriod(ctx, QStringLiteral("Year"), QStringLiteral("12/13/2026"));
        t.gQueryEndDate = t.gEndDate.addDays(1);
        t.gScaleMin = 5;
        t.gScaleMax = 35;
        t.gScaleRange = 30;
    }

    void fill()
    {
        dbaccess::Session s(vorlanta::db::SensorDatabase(ctx));
        QStringList columns{ctx.settings.DateFieldName};
        for (int i = 0; i < kSensors; ++i)
            columns << QStringLiteral("Sensor%1").arg(i + 1);
        dbaccess::Transaction tx(s);
        QList<dbaccess::Row> rows;
        for (QDateTime at = end.addDays(-365); at < end; at = at.addSecs(60)) {
            dbaccess::Row row{dbaccess::Dialect::dateValue(at)};
            for (int i = 0; i < kSensors; ++i)
                row << 1500 + (at.time().hour() * 37 + at.time().minute() * 7 + i * 13) % 1500;
            rows << row;
            if (rows.size() == 10000) {
                s.insertRows(ctx.settings.TemperatureTable, columns, rows);
                rows.clear();
            }
        }
        s.insertRows(ctx.settings.TemperatureTable, columns, rows);
        tx.commit();
    }

    void resetRanges()
    {
        for (auto &r : ctx.trends.gTypeMax)
            r.fill(trends::NoTypeMax);
        for (auto &r : ctx.trends.gTypeMin)
            r.fill(trends::NoTypeMin);
    }

    qsizetype statistics()
    {
        return StatisticsPass(ctx, TrendDataSources(ctx)).size();
    }
    bool chart()
    {
        resetRanges();
        return DrawCDChart(ctx, QStringLiteral("None"), 100);
    }
    qsizetype strips()
    {
        qsizetype images = 0;
        const auto page = MiniGraphHook();
        for (int k = 1; k <= kSensors; ++k)
            images += page(ctx, ctx.settings.Database, ctx.settings.TemperatureTable, QStringLiteral("Avg"),
                           QStringLiteral("Sensor%1").arg(k), 5, 35)
                          .count(QStringLiteral("<img"));
        return images;
    }
};

TrendsYear &fixture()
{
    static TrendsYear y;
    return y;
}

void BM_TrendsPageYear(benchmark::State &state)
{
    TrendsYear &y = fixture();
    for (auto _ : state) {
        if (y.statistics() != kSensors)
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
    TrendsYear &y = fixture();
    for (auto _ : state) {
        if (!y.chart())
            state.SkipWithError("DrawCDChart gave false");
    }
}
BENCHMARK(BM_ChartYear)->Unit(benchmark::kMillisecond);

void BM_StatisticsYear(benchmark::State &state)
{
    TrendsYear &y = fixture();
    for (auto _ : state) {
        if (y.statistics() != kSensors)
            state.SkipWithError("a sensor is missing from the statistics");
    }
}
BENCHMARK(BM_StatisticsYear)->Unit(benchmark::kMillisecond);

} // namespace
