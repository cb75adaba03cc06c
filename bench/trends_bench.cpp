// The statistics pass of the trends page for a group of 10 sensors on a
// year of one-minute rows in SQLite, through the date index the sensor
// table is made with. Goals: 24Hour under 150 ms, Year under 2 s.

#include "benchhost.h"
#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "database/sensortables.h"
#include "platform/database/session.h"
#include "web/pages/periods.h"
#include "web/pages/statistics.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSensors = 10;

struct Fixture
{
    QTemporaryDir dir;
    BenchHost host;
    PluginContext ctx;

    Fixture()
    {
        host.app = dir.path();
        ctx.hs = &host;
        const QDateTime end(QDate(2026, 12, 12), QTime(15, 0));
        ctx.now = [end] { return end; };
        ctx.settings.UseDatabase = true;
        ctx.settings.Database = dir.filePath(QStringLiteral("bench.db"));
        ctx.trends.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        LoggedSensorTable &l = ctx.sensors.LoggedSensorList;
        l.resetToSpare();
        TrendGroup &g = ctx.trends.group;
        g.reset(kSensors);
        for (int i = 0; i < kSensors; ++i) {
            const QString field = QStringLiteral("Sensor%1").arg(i + 1);
            l.SensorDeviceCode.insert(i, QStringLiteral("R%1").arg(i + 1));
            l.SensorDatabaseField.insert(i, field);
            l.SensorDeviceType.insert(i, 0);
            g.DisplaySensorDevice[i] = QStringLiteral("R%1").arg(i + 1);
            g.DisplaySensorField[i] = field;
            g.DisplaySensorDatabase[i] = ctx.settings.Database;
            g.DisplaySensorTable[i] = ctx.settings.TemperatureTable;
            g.DisplaySensorName[i] = field;
        }
        g.DisplaySensorCount = kSensors;
        CreateTemperatureTable(ctx);
        fill(end);
        ctx.web.gTrendPageBuffer = std::make_unique<FastString>();
    }

    void fill(const QDateTime &end)
    {
        dbaccess::Session s(vorlanta::db::SensorDatabase(ctx));
        QStringList columns{ctx.settings.DateFieldName};
        for (int i = 0; i < kSensors; ++i)
            columns << QStringLiteral("Sensor%1").arg(i + 1);
        dbaccess::Transaction t(s);
        QList<dbaccess::Row> rows;
        const QDateTime start = end.addDays(-365);
        for (QDateTime at = start; at < end; at = at.addSecs(60)) {
            dbaccess::Row row{dbaccess::Dialect::dateValue(at)};
            for (int i = 0; i < kSensors; ++i)
                row << 2000 + (at.time().minute() * 7 + i * 13) % 900;
            rows << row;
            if (rows.size() == 10000) {
                s.insertRows(ctx.settings.TemperatureTable, columns, rows);
                rows.clear();
            }
        }
        s.insertRows(ctx.settings.TemperatureTable, columns, rows);
        t.commit();
    }

    void pass(const QString &period, benchmark::State &state)
    {
        TrendState &t = ctx.trends;
        FillPeriodTable(ctx);
        t.gStartDate = ComputePeriod(ctx, period, QStringLiteral("12/12/2026 15"));
        t.gQueryEndDate = t.gEndDate;
        for (auto _ : state) {
            const StatisticsTable rows = StatisticsPass(ctx, TrendDataSources(ctx));
            if (rows.size() != kSensors)
                state.SkipWithError("a sensor is missing");
            benchmark::DoNotOptimize(rows);
        }
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_Statistics24Hour(benchmark::State &state)
{
    fixture().pass(QStringLiteral("24Hour"), state);
}
BENCHMARK(BM_Statistics24Hour)->Unit(benchmark::kMillisecond);

void BM_StatisticsYear(benchmark::State &state)
{
    fixture().pass(QStringLiteral("Year"), state);
}
BENCHMARK(BM_StatisticsYear)->Unit(benchmark::kMillisecond);

} // namespace

// The groups page for 200 logged sensors, all in the group shown.
// Goal: under 10 ms (a page holds the event loop).
#include "web/pages/groupspage.h"

namespace {

constexpr int kGroupSensors = 200;

class GroupsHost : public BenchHost
{
public:
    QString definition;
    QString GetIniSetting(const QString &section, const QString &key, const QString &d, const QString &f) override
    {
        if (section == QLatin1String("Group") && key == QLatin1String("Default"))
            return definition;
        return BenchHost::GetIniSetting(section, key, d, f);
    }
    int DeviceExistsRef(const QString &) override { return 1; }
    QString GetPageHeader(const QString &title, const QString &, const QString &, bool, bool, bool, bool,
                          bool) override
    {
        return title;
    }
};

class NoRequest : public host::WebRequest
{
public:
    QString Form(const QString &) const override { return {}; }
    QStringList FormKeys() const override { return {}; }
    QString QueryString(const QString &) const override { return {}; }
    QString QueryStringRaw() const override { return {}; }
    QString ServerVariables(const QString &) const override { return {}; }
};

void BM_GroupsPage(benchmark::State &state)
{
    GroupsHost host;
    QTemporaryDir dir;
    host.app = dir.path();
    NoRequest request;
    PluginContext ctx;
    ctx.hs = &host;
    ctx.core.gHostV2 = true;
    ctx.settings.CompatibilityMode = 2; // the host's header: the page's own work is measured
    ctx.settings.excludeHeaderAndFooter = true;
    ctx.web.gRequest = &request;
    LoggedSensorTable &l = ctx.sensors.LoggedSensorList;
    l.resetToSpare();
    host.definition = QStringLiteral("\"None\",\"LinSel\"");
    for (int i = 0; i < kGroupSensors; ++i) {
        const QString code = QStringLiteral("R%1").arg(i + 1);
        l.SensorDeviceCode.insert(i, code);
        l.SensorDatabaseField.insert(i, QStringLiteral("Sensor%1").arg(i + 1));
        l.SensorDeviceType.insert(i, 0);
        host.definition += QStringLiteral(",\"%1\"%2+1").arg(code).arg(i % 3);
    }
    for (auto _ : state) {
        const QString page = TemperatureGroup_ASP(ctx);
        if (page.count(QStringLiteral(" checked value='on'")) < kGroupSensors)
            state.SkipWithError("entries missing");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_GroupsPage)->Unit(benchmark::kMillisecond);

} // namespace
