/*
 * Runs the start-up check against databases in different states and compares its log lines, the
 * DatabaseCreated flag and the result it returns. The sensor table is created when missing, while
 * a missing forecast table is only reported. Relay states and the last sample times come from rows
 * already stored, so the tests write and settle those rows before they call the check. The suite
 * runs once for each database provider.
 */
#include "support/rowsinturn.h"
#include "database/eventrows.h"
#include "database/periodicrow.h"
#include "database/sensortables.h"
#include "database/startupchecks.h"
#include "dbfixture.h"

#include <QFile>

namespace {
class StartupChecks : public DatabaseFixture
{
};
} // namespace

// A configured database without the sensor table gets it, empty, so board
// lines and rows are taken from the first start on.
TEST_P(StartupChecks, SensorTableStates)
{
    // The trailing space joins the name to the words that follow it; the "Created" line is matched
    // with the space trimmed off.
    const QString table = "Temperature database Table " + ctx.settings.Database + "/Temperature ";
    CheckDatabasesAtStartup(ctx);
    EXPECT_TRUE(host->logged(table + "does not exist"));
    EXPECT_TRUE(host->logged("Created " + table.trimmed()));
    EXPECT_TRUE(host->logged(table + "has no data stored"));
    EXPECT_TRUE(ctx.database.DatabaseCreated);
    EXPECT_TRUE(hasTable("Temperature"));
    // No sensor is logged yet, so there is no column beyond the two fixed ones.
    EXPECT_EQ(columnNames("Temperature"), (QStringList{"ID", "SampleDate"}));

    // Log and flag are reset, or what the first check left behind would satisfy the expectations
    // below.
    host->log.clear();
    ctx.database.DatabaseCreated = false;
    logDevice("R1", "Outside", 0, "20");
    // The table gets its Outside column here, before the check, which then finds a table without
    // rows and creates nothing.
    CreateTemperatureTable(ctx);
    CheckDatabasesAtStartup(ctx);
    EXPECT_TRUE(host->logged(table + "has no data stored"));
    EXPECT_FALSE(host->logged("Created "));
    EXPECT_TRUE(ctx.database.DatabaseCreated);

    Log_Temperature(ctx);
    testrows::settle(ctx);
    // The second row is an hour after the first, and the check must report the later of the two,
    // 15:07:09.
    clock = clock.addSecs(3600);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    CheckDatabasesAtStartup(ctx);
    EXPECT_TRUE(host->logged("Last temperature sample recorded at 2026-03-05 15:07:09"));
}

// A database that cannot be opened is reported and leaves the board lines
// held off; start-up goes on.
TEST_P(StartupChecks, AnUnreachableDatabaseIsNotCreated)
{
    if (postgres())
        ctx.settings.SQLSource = QStringLiteral("nobody@127.0.0.1:1");
    else {
        // A file where the database's folder should be.
        QFile blocker(appDir.filePath(QStringLiteral("Data/blocker")));
        // Opening for writing puts a plain file on the disk, so no database can be opened at a
        // path that runs through it.
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        ctx.settings.Database = appDir.filePath(QStringLiteral("Data/blocker/sensors.db"));
    }
    const StartupDatabaseResult r = CheckDatabasesAtStartup(ctx);
    if (postgres()) {
        // A server that does not answer is an outage, not a missing table:
        // its table is checked once it answers.
        EXPECT_EQ(hostlog::containing(*host, "Database not answering: "), 1);
        EXPECT_FALSE(host->logged("does not exist"));
    } else {
        EXPECT_TRUE(host->logged("Temperature database Table " + ctx.settings.Database + "/Temperature does not exist"));
        EXPECT_TRUE(host->logged("CreateTemperatureTable: Error #"));
    }
    EXPECT_FALSE(host->logged("Created "));
    EXPECT_FALSE(ctx.database.DatabaseCreated);
    // The forecast time is still filled in with the start time, although the sensor database
    // failed.
    EXPECT_EQ(r.LastForecastSample, clock);
}

TEST_P(StartupChecks, RelayStatesFromTheirTables)
{
    ctx.settings.UseRelay05 = true;
    NewTablePrefixed(ctx, "Relay3", true);
    NewTablePrefixed(ctx, "Relay4", true);
    NewTablePrefixed(ctx, "Relay5", true); // empty
    // Relay3 gets a 0 and then a 1, each settled before the next write, so its latest row says on.
    Log_Discrete(ctx, "tblRelay3", 0);
    testrows::settle(ctx);
    Log_Discrete(ctx, "tblRelay3", 1);
    testrows::settle(ctx);
    Log_Discrete(ctx, "tblRelay4", 0);
    testrows::settle(ctx);
    const StartupDatabaseResult r = CheckDatabasesAtStartup(ctx);
    // Capitals mark a state read from a row: Relay3 is " ON" and Relay4 "OFF". The empty Relay5
    // table and the relays without a table give a lower-case "off".
    EXPECT_TRUE(host->logged("Last Known Relay05 States are off,off, ON,OFF,off,off,off,off"));
    // The result does not keep that difference: a stored 0 and no row at all are both false, and
    // only index 2, Relay3, is true.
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
    // With forecasts on but no database named there is no time at all, unlike the start time given
    // when forecasts are off.
    EXPECT_FALSE(r.LastForecastSample.has_value());

    // The forecast table is looked for in the fixture's own database, while the sensor database
    // stays unnamed.
    ctx.settings.DatabaseName = db->name();
    r = CheckDatabasesAtStartup(ctx);
    EXPECT_TRUE(host->logged("Forecast database Table " + db->name() + "/Forecast does not exist / "));
    {
        auto s = open();
        // The check above left the table missing, so the test makes it with just the columns it
        // fills.
        s->exec(s->dialect().createTableSql({"Forecast",
                                             {{"ID", dbaccess::ColumnType::Identity, false},
                                              {"Time", dbaccess::ColumnType::DateTime, false},
                                              {"V_Temp", dbaccess::ColumnType::Integer, false}}}));
        s->insertRow("Forecast", {"Time", "V_Temp"}, {"2026-03-04 18:00:00", 21});
    }
    r = CheckDatabasesAtStartup(ctx);
    EXPECT_TRUE(host->logged("Last forecast sample recorded at 2026-03-04 18:00:00"));
    // The time stored as text comes back as a date and time, and it replaces the start time.
    EXPECT_EQ(r.LastForecastSample, QDateTime(QDate(2026, 3, 4), QTime(18, 0)));
}

VORLANTA_BOTH_PROVIDERS(StartupChecks);
