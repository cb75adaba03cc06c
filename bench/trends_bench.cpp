// The statistics pass of the trends page for a group of 10 sensors on a
// year of one-minute rows in SQLite, through the date index the sensor
// table is made with. Goals: 24Hour under 150 ms, Year under 2 s.

#include "benchhost.h"
#include "database/sensortables.h"
#include "web/pages/statistics.h"
#include "web/trends/periods.h"
#include "yearsetup.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSensors = 10;

// Members are destroyed in reverse order, so ctx goes before the host that its hs pointer refers
// to, and the temporary folder with the database file goes last. Keep dir and host above ctx.
struct Fixture
{
    QTemporaryDir dir;
    BenchHost host;
    PluginContext ctx;
    TrendRequest trend;

    Fixture()
    {
        host.app = dir.path();
        ctx.hs = &host;
        const QDateTime end(QDate(2026, 12, 12), QTime(15, 0));
        // A fixed clock: whatever asks ctx.now gets the moment at which the filled rows end,
        // whatever the day of the run.
        ctx.now = [end] { return end; };
        ctx.settings.UseDatabase = true;
        ctx.settings.Database = dir.filePath(QStringLiteral("bench.db"));
        ctx.trends.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        benchyear::loggedGroup(ctx, trend, kSensors);
        // Needs the database path set above, and must come before the fill, which writes into this
        // table.
        CreateTemperatureTable(ctx);
        // The value depends only on the minute and the sensor index, so it repeats hourly: minute
        // 30 of sensor 2 gives 2000 + 210 + 26 = 2236, and the highest is 2000 + 413 + 117 = 2530.
        benchyear::fillMinuteRows(ctx, end, kSensors, [](const QDateTime &at, int i) {
            return 2000 + (at.time().minute() * 7 + i * 13) % 900;
        });
        ctx.web.gTrendPageBuffer = std::make_unique<FastString>();
    }

    // Sets the period on the shared trend before the timed loop, so that only TrendDataSources and
    // StatisticsPass are measured. Each caller passes its own period, and the start and query end
    // are set again on every call.
    void pass(const QString &period, benchmark::State &state)
    {
        TrendRequest &t = trend;
        FillPeriodTable(ctx, trend);
        // The text names the same moment as the fixture's clock, 15:00 on 12 December 2026.
        // gEndDate is copied only after this call.
        t.gStartDate = ComputePeriod(ctx, trend, period, QStringLiteral("12/12/2026 15"));
        t.gQueryEndDate = t.gEndDate;
        for (auto _ : state) {
            const StatisticsTable rows = StatisticsPass(ctx, trend, TrendDataSources(ctx));
            if (rows.size() != kSensors)
                state.SkipWithError("a sensor is missing");
            // Keeps the compiler from dropping a result that nothing else uses.
            benchmark::DoNotOptimize(rows);
        }
    }
};

void BM_Statistics24Hour(benchmark::State &state)
{
    benchyear::once<Fixture>().pass(QStringLiteral("24Hour"), state);
}
BENCHMARK(BM_Statistics24Hour)->Unit(benchmark::kMillisecond);

void BM_StatisticsYear(benchmark::State &state)
{
    benchyear::once<Fixture>().pass(QStringLiteral("Year"), state);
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
        // Only the Default key of the Group section comes from definition; every other setting
        // falls through to BenchHost.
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

// Answers every lookup with an empty value, so the page is built as if opened without form or
// query input.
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
    // host and request are declared before ctx because ctx keeps plain pointers to both; they must
    // outlive it.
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
    // The group's entry is built up as text: two leading fields, then one quoted code per sensor
    // followed by a number cycling through 0, 1 and 2. For i = 4 the loop appends ,"R5"1+1.
    host.definition = QStringLiteral("\"None\",\"LinSel\"");
    for (int i = 0; i < kGroupSensors; ++i) {
        const QString code = QStringLiteral("R%1").arg(i + 1);
        // The three lists are filled at the same index, which ties a sensor's code, database field
        // and type together.
        l.SensorDeviceCode.insert(i, code);
        l.SensorDatabaseField.insert(i, QStringLiteral("Sensor%1").arg(i + 1));
        l.SensorDeviceType.insert(i, 0);
        host.definition += QStringLiteral(",\"%1\"%2+1").arg(code).arg(i % 3);
    }
    for (auto _ : state) {
        const QString page = TemperatureGroup_ASP(ctx);
        // At least one ticked box per sensor is required; more are accepted, so other ticked boxes
        // on the page do no harm.
        if (page.count(QStringLiteral(" checked value='on'")) < kGroupSensors)
            state.SkipWithError("entries missing");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_GroupsPage)->Unit(benchmark::kMillisecond);

} // namespace

// The forecast page's historic build on a year of hourly forecast rows and
// hourly sensor rows. Goal: under 10 ms (a page holds the event loop).
#include "database/forecasttables.h"
#include "web/pages/forecastpage.h"

namespace {

// Asks for one past hour, 9:00 on 15 June 2026, which lies inside the year of rows filled below;
// other query keys stay empty.
class ViewForRequest : public NoRequest
{
public:
    QString QueryString(const QString &key) const override
    {
        if (key == QLatin1String("Update"))
            return QStringLiteral("Select");
        if (key == QLatin1String("UpdateTime"))
            return QStringLiteral("6/15/2026 9");
        return {};
    }
};

void BM_ForecastPageHistoric(benchmark::State &state)
{
    BenchHost host;
    QTemporaryDir dir;
    host.app = dir.path();
    ViewForRequest request;
    PluginContext ctx;
    ctx.hs = &host;
    ctx.trends.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    SettingsVars &s = ctx.settings;
    s.CompatibilityMode = 2;
    s.excludeHeaderAndFooter = true;
    s.UseDatabase = true;
    s.UseForecast = true;
    s.Database = dir.filePath(QStringLiteral("bench.db"));
    // Both names point to one file, as the single session below writes the forecast rows and the
    // sensor rows.
    s.DatabaseName = s.Database;
    s.showOnlyWebData = true;
    s.LocalTemperatureDevice = QStringLiteral("R1");
    ctx.web.gRequest = &request;
    LoggedSensorTable &l = ctx.sensors.LoggedSensorList;
    l.resetToSpare();
    l.SensorDeviceCode.insert(0, QStringLiteral("R1"));
    l.SensorDatabaseField.insert(0, QStringLiteral("Sensor1"));
    l.SensorDeviceType.insert(0, 0);
    CreateForecastTable(ctx);
    CreateTemperatureTable(ctx);
    {
        dbaccess::Session db(vorlanta::db::ForecastDatabase(ctx));
        // One transaction covers both inserts, so SQLite need not commit row by row. The enclosing
        // block ends it and the session before the page is timed.
        dbaccess::Transaction t(db);
        QList<dbaccess::Row> forecast, sensors;
        const QDateTime end(QDate(2026, 12, 12), QTime(15, 0));
        QStringList list;
        // Gives 45 numbers cycling from 1 to 7, joined with bars further down: 1|2|3 and so on,
        // ending in 3, since 44 % 7 + 1 = 3.
        for (int i = 0; i < 45; ++i)
            list << QString::number(i % 7 + 1);
        // Steps hourly from 15:00 on 12 December 2025 and leaves out end itself: 365 * 24 = 8,760
        // rows for each table.
        for (QDateTime at = end.addDays(-365); at < end; at = at.addSecs(3600)) {
            const QVariant when = dbaccess::Dialect::dateValue(at);
            forecast << dbaccess::Row{when, when, 7250, QStringLiteral("270"), 1200, QStringLiteral("26"),
                                      list.join(QLatin1Char('|')), 7000, 5000};
            sensors << dbaccess::Row{when, 6620};
        }
        // Columns are matched to values by position, so this list must keep the order used in each
        // forecast row above.
        db.insertRows(s.ForecastTable, {"Time", "v_LastUp", "V_Temp", "vWindD", "vWindS", "v_CIcon", "v_Forecast",
                                        "F1Max", "F1Min"},
                      forecast);
        db.insertRows(s.TemperatureTable, {s.DateFieldName, QStringLiteral("Sensor1")}, sensors);
        t.commit();
    }
    // Lives outside the loop, so all iterations reuse the same page state.
    ForecastPageState page;
    for (auto _ : state) {
        const QString html = FormatForecastScreen(ctx, page);
        // Checks both tables: the stored forecast temperature 7250 must appear as 72 degrees, and
        // the sensor's 6620 as 66.2 in the local conditions.
        if (!html.contains(QStringLiteral("72&#176;F")) || page.LocalConditions.temperature != QLatin1String("66.2"))
            state.SkipWithError("row not shown");
        benchmark::DoNotOptimize(html);
    }
}
BENCHMARK(BM_ForecastPageHistoric)->Unit(benchmark::kMillisecond);

} // namespace
