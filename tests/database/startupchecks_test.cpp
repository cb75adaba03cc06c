#include "database/eventrows.h"
#include "database/periodicrow.h"
#include "database/sensortables.h"
#include "database/startupchecks.h"
#include "dbfixture.h"

namespace {
class StartupChecks : public DatabaseFixture
{
};
} // namespace

TEST_P(StartupChecks, SensorTableStates)
{
    CheckDatabasesAtStartup(ctx);
    EXPECT_TRUE(host->logged("Temperature database Table " + ctx.settings.Database + "/Temperature does not exist"));
    EXPECT_FALSE(ctx.database.DatabaseCreated);

    logDevice("R1", "Outside", 0, "20");
    CreateTemperatureTable(ctx);
    CheckDatabasesAtStartup(ctx);
    EXPECT_TRUE(host->logged("Temperature database Table " + ctx.settings.Database + "/Temperature has no data stored"));
    EXPECT_TRUE(ctx.database.DatabaseCreated);

    Log_Temperature(ctx);
    clock = clock.addSecs(3600);
    Log_Temperature(ctx);
    CheckDatabasesAtStartup(ctx);
    EXPECT_TRUE(host->logged("Last temperature sample recorded at 2026-03-05 15:07:09"));
}

TEST_P(StartupChecks, RelayStatesFromTheirTables)
{
    ctx.settings.UseRelay05 = true;
    NewTablePrefixed(ctx, "Relay3", true);
    NewTablePrefixed(ctx, "Relay4", true);
    NewTablePrefixed(ctx, "Relay5", true); // empty
    Log_Discrete(ctx, "tblRelay3", 0);
    Log_Discrete(ctx, "tblRelay3", 1);
    Log_Discrete(ctx, "tblRelay4", 0);
    const StartupDatabaseResult r = CheckDatabasesAtStartup(ctx);
    EXPECT_TRUE(host->logged("Last Known Relay05 States are off,off, ON,OFF,off,off,off,off"));
    EXPECT_EQ(r.Relay05State, (std::array<bool, 8>{false, false, true, false, false, false, false, false}));
}

TEST_P(StartupChecks, UnnamedDatabasesAndTheForecastTable)
{
    ctx.settings.UseRelay05 = true;
    ctx.settings.Database.clear();
    StartupDatabaseResult r = CheckDatabasesAtStartup(ctx);
    EXPECT_TRUE(host->logged("Database for sensor data collection has not yet been specified"));
    EXPECT_TRUE(host->logged("Last Known Relay05 States are off,off,off,off,off,off,off,off"));
    EXPECT_EQ(r.LastForecastSample, clock); // forecasts off: the start time

    ctx.settings.UseForecast = true;
    ctx.settings.DatabaseName.clear();
    r = CheckDatabasesAtStartup(ctx);
    EXPECT_TRUE(host->logged("Database for forecast data collection has not yet been specified"));
    EXPECT_FALSE(r.LastForecastSample.has_value());

    ctx.settings.DatabaseName = db->name();
    r = CheckDatabasesAtStartup(ctx);
    EXPECT_TRUE(host->logged("Forecast database Table " + db->name() + "/Forecast does not exist / "));
    {
        auto s = open();
        s->exec(s->dialect().createTableSql({"Forecast",
                                             {{"ID", dbaccess::ColumnType::Identity, false},
                                              {"Time", dbaccess::ColumnType::DateTime, false},
                                              {"V_Temp", dbaccess::ColumnType::Integer, false}}}));
        s->insertRow("Forecast", {"Time", "V_Temp"}, {"2026-03-04 18:00:00", 21});
    }
    r = CheckDatabasesAtStartup(ctx);
    EXPECT_TRUE(host->logged("Last forecast sample recorded at 2026-03-04 18:00:00"));
    EXPECT_EQ(r.LastForecastSample, QDateTime(QDate(2026, 3, 4), QTime(18, 0)));
}

VORLANTA_BOTH_PROVIDERS(StartupChecks);
