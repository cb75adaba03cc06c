#include "core/loopwaits.h"
#include "core/services/databaseservices.h"
#include "database/databaseconnection.h"
#include "database/eventrows.h"
#include "database/rowsinturn.h"
#include "database/sensortables.h"
#include "platform/database/connectionpool.h"
#include "dbfixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace {
class SensorTables : public DatabaseFixture
{
};
} // namespace

TEST_P(SensorTables, SensorTableCreatedThenExtendedWithAnalogFieldsOnly)
{
    logDevice("R1", "Outside", 0);
    logDevice("R2", "OUTSIDE", 0);   // one column for both spellings
    logDevice("R3", "tblRelay12", 12); // listed at creation: a column nobody fills
    logDevice("R4", "bad name", 0);  // refused, never pasted
    CreateTemperatureTable(ctx);
    EXPECT_EQ(columnNames("Temperature"), (QStringList{"ID", "SampleDate", "Outside", "tblRelay12"}));
    EXPECT_TRUE(host->logged("CreateTemperatureTable: Refused database field name 'bad name'"));

    logDevice("R5", "Attic", 0);
    logDevice("R6", "tblDoor", 11);
    logDevice("R7", "tblMission", 19);
    logDevice("R8", "attic", 6);
    CreateTemperatureTable(ctx);
    EXPECT_EQ(columnNames("Temperature"), (QStringList{"ID", "SampleDate", "Outside", "tblRelay12", "Attic"}));
    EXPECT_TRUE(host->logged("Creating database fields Attic in " + ctx.settings.Database + "/Temperature"));

    CreateTemperatureTable(ctx); // nothing missing: nothing created
    EXPECT_EQ(logCount("Creating database fields"), 1);
}

// A sensor registered while the poll runs inside a wait, beneath which a
// read holds the sensor table (a history page's read in batches): its
// column would wait for that read to end, inside the wait the read cannot
// end from, until the server gave it up ("lock timeout", the column never
// made). It is made once the waits have returned.
TEST_P(SensorTables, ANewSensorsColumnInsideAWaitIsMadeOnceTheWaitsHaveReturned)
{
    if (!postgres())
        GTEST_SKIP() << "a server's table lock";
    logDevice("R1", "Outside", 0);
    CreateTemperatureTable(ctx);
    const auto logging = makeDatabaseServices(ctx);
    auto reader = open();
    reader->exec(QStringLiteral("BEGIN"));
    reader->query(QStringLiteral("SELECT * FROM \"Temperature\""));
    logDevice("R2", "Attic", 0);
    {
        const LoopWait inside(ctx, {});
        logging->CreateTemperatureTable();
    }
    reader->exec(QStringLiteral("COMMIT"));
    QDeadlineTimer deadline(60000);
    while (!columnNames("Temperature").contains(QStringLiteral("Attic")) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(columnNames("Temperature"), (QStringList{"ID", "SampleDate", "Outside", "Attic"}));
    EXPECT_FALSE(host->logged("CreateTemperatureTable: Error")) << (host->log.empty() ? std::string() : host->log.back().text.toStdString());
}

// The columns a save names are work of many statements with one bound from
// its start. On a server that works 0.6 s on each ALTER TABLE (an event
// trigger stands for a slow box; each well inside the deadline), the save's
// columns stop at the bound with the columns made so far, say so once with
// what is left, and a switch's row taken meanwhile goes in between two
// columns rather than after them all; the next save makes the rest. Before,
// the columns went on one after the other, however long they took, and the
// row waited for all of them.
TEST_P(SensorTables, ASavesColumnsStopAtTheirBoundWithRowsGoingInBetween)
{
    if (!postgres())
        GTEST_SKIP() << "a server's patience";
    shortServerPatience();
    logDevice("R1", "Outside", 0);
    CreateTemperatureTable(ctx);
    NewTablePrefixed(ctx, QStringLiteral("Door"), true);
    constexpr int Added = 12;
    for (int i = 0; i < Added; ++i)
        logDevice(QStringLiteral("R%1").arg(i + 2), QStringLiteral("Room%1").arg(i + 2), 0);
    open()->exec(QStringLiteral("CREATE FUNCTION slow_ddl() RETURNS event_trigger LANGUAGE plpgsql AS "
                                "$$ BEGIN PERFORM pg_sleep(0.6); END $$"));
    open()->exec(QStringLiteral("CREATE EVENT TRIGGER slow_alter ON ddl_command_start WHEN TAG IN ('ALTER TABLE') "
                                "EXECUTE FUNCTION slow_ddl()"));
    const auto made = [this] { return columnNames("Temperature").size() - 3; };

    Log_Discrete(ctx, QStringLiteral("tblDoor"), 1);
    CreateSavedSensorColumns(ctx);
    EXPECT_FALSE(RowsInTurn(ctx)) << "the row waited for the whole work";
    EXPECT_EQ(rows(QStringLiteral("tblDoor"), {QStringLiteral("Discrete")}).size(), 1);
    EXPECT_GT(made(), 0);
    EXPECT_LT(made(), Added);
    EXPECT_EQ(logCount("stopped after"), 1);
    EXPECT_EQ(logCount("the most it may take"), 1);
    EXPECT_EQ(logCount("CreateTemperatureTable: Error"), 0);

    open()->exec(QStringLiteral("DROP EVENT TRIGGER slow_alter"));
    CreateSavedSensorColumns(ctx);
    EXPECT_EQ(made(), Added);
    EXPECT_EQ(logCount("stopped after"), 1);
}

TEST_P(SensorTables, CreationErrorIsLoggedWithItsNumber)
{
    ctx.settings.TemperatureTable = "Temp; DROP";
    CreateTemperatureTable(ctx);
    EXPECT_TRUE(host->logged("CreateTemperatureTable: Error #"));
    EXPECT_TRUE(host->logged("Refused database name"));
}

TEST_P(SensorTables, NewTableOnceInAnyLetterCase)
{
    EXPECT_EQ(NewTablePrefixed(ctx, "Relay3", true), "tblRelay3");
    EXPECT_TRUE(host->logged("Creating database table for Sensor Relay3 in " + ctx.settings.Database));
    EXPECT_EQ(columnNames("tblRelay3"), (QStringList{"ID", "SampleDate", "Discrete", "Duration"}));
    const size_t before = host->log.size();
    EXPECT_EQ(NewTablePrefixed(ctx, "Relay3", true), "tblRelay3");
    EXPECT_EQ(NewTablePrefixed(ctx, "TBLRELAY3", false), "TBLRELAY3");
    EXPECT_EQ(NewDiscreteTable(ctx, "relay3"), "tblrelay3");
    EXPECT_EQ(host->log.size(), before);
    EXPECT_FALSE(hasTable("TBLRELAY3"));
    EXPECT_EQ(NewTable(ctx, "x'y", false), "");
    EXPECT_TRUE(host->logged("NewTable:"));
    EXPECT_FALSE(host->logged("Creating database table for Sensor x'y"));
}

TEST_P(SensorTables, DiscreteTablesMadeOrGivenTheirDuration)
{
    {
        auto s = open();
        s->exec(s->dialect().createTableSql({"tblR12",
                                             {{"ID", dbaccess::ColumnType::Identity, false},
                                              {"SampleDate", dbaccess::ColumnType::DateTime, true},
                                              {"Discrete", dbaccess::ColumnType::Integer, false}}}));
    }
    logDevice("R1", "TBLR12", 11); // the existing table, typed in another case
    logDevice("R2", "tblR13", 12);
    logDevice("R3", "Outside", 0);
    CreateDiscreteTables(ctx);
    EXPECT_EQ(columnNames("tblR12"), (QStringList{"ID", "SampleDate", "Discrete", "Duration"}));
    EXPECT_TRUE(hasTable("tblR13"));
    EXPECT_FALSE(hasTable("Outside", Qt::CaseInsensitive));
    EXPECT_FALSE(hasTable("TBLR12"));
    CreateDiscreteTables(ctx); // a second run changes nothing
    EXPECT_EQ(logCount("AddFieldBar"), 0);
}

TEST_P(SensorTables, ExactLookupsOfTheBarCharts)
{
    NewTablePrefixed(ctx, "Relay1", true);
    EXPECT_TRUE(FieldExistsBar(ctx, ctx.settings.Database, "tblRelay1", "Duration"));
    EXPECT_FALSE(FieldExistsBar(ctx, ctx.settings.Database, "tblRelay1", "duration"));
    EXPECT_FALSE(FieldExistsBar(ctx, ctx.settings.Database, "TBLRELAY1", "Duration"));
    AddFieldBar(ctx, ctx.settings.Database, "tblRelay1", "Extra");
    EXPECT_TRUE(FieldExistsBar(ctx, ctx.settings.Database, "tblRelay1", "Extra"));
    AddFieldBar(ctx, ctx.settings.Database, "tblRelay1", "Extra");
    EXPECT_TRUE(host->logged("AddFieldBar " + ctx.settings.Database + "/tblRelay1"));

    auto s = open();
    dbaccess::Catalog c(*s);
    EXPECT_TRUE(TableExists(ctx, c, "tblRelay1"));
    EXPECT_FALSE(TableExists(ctx, c, "TBLRELAY1"));
}

VORLANTA_BOTH_PROVIDERS(SensorTables);

TEST(DatabaseConventions, SchemaChangeIsADepth)
{
    PluginContext ctx;
    {
        vorlanta::db::SchemaChange outer(ctx);
        {
            vorlanta::db::SchemaChange inner(ctx);
        }
        EXPECT_TRUE(ctx.database.schemaIsBeingChanged());
    }
    EXPECT_FALSE(ctx.database.schemaIsBeingChanged());
    ctx.database.endSchemaChange(); // never below zero
    ctx.database.beginSchemaChange();
    EXPECT_TRUE(ctx.database.schemaIsBeingChanged());
}

TEST(DatabaseConventions, DatesPrefixesAndLocations)
{
    EXPECT_EQ(FormatSQLDate(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9))), "2026-03-05 14:07:09");
    EXPECT_EQ(FormatSQLDate(QDateTime(QDate(2026, 3, 5), QTime(0, 0))), "2026-03-05 00:00:00");
    EXPECT_EQ(MakeConnectionPrefix(true, "PC1") + "Weather", "Provider = QPSQL; Data Source =PC1; Initial Catalog=Weather");

    FakeHost host("/srv/vorlanta");
    PluginContext ctx;
    ctx.hs = &host;
    EXPECT_EQ(vorlanta::db::CompleteDatabasePath(ctx, "Vorlanta.mdb"), "/srv/vorlanta/Data/Vorlanta.mdb");
    EXPECT_EQ(vorlanta::db::CompleteDatabasePath(ctx, "/var/lib/x.db"), "/var/lib/x.db");
    ctx.settings.UseSQL = true;
    EXPECT_EQ(vorlanta::db::CompleteDatabasePath(ctx, "Vorlanta.mdb"), "Vorlanta.mdb");
}
