#include "core/logging.h"
#include "database/keptrows.h"
#include "support/rowsinturn.h"
#include "database/periodicrow.h"
#include "database/sensortables.h"
#include "dbfixture.h"
#include "support/fulldisk.h"

#include <functional>
#include <optional>

using dbaccess::ColumnType;

namespace {

class PeriodicRow : public DatabaseFixture
{
protected:
    // The sensor table as an older layout left it: only the given columns.
    void makeTable(const QList<dbaccess::ColumnDef> &extra)
    {
        dbaccess::TableDef def{"Temperature",
                               {{"ID", ColumnType::Identity, false}, {"SampleDate", ColumnType::DateTime, true}}};
        def.columns << extra;
        auto s = open();
        s->exec(s->dialect().createTableSql(def));
    }
};

} // namespace

TEST_P(PeriodicRow, OneRowOfEveryAnalogValueTimes100)
{
    logDevice("R1", "Outside", 0, "<img src='t.gif'>21.35&nbsp;\xC2\xB0" "F");
    logDevice("R2", "WindDir", 1, "SW", 225); // always from its value
    logDevice("R3", "tblR3", 11, "ON");       // switches have their own tables
    logDevice("R4", "outside", 0, "99");      // same field, other case: one column, first row wins
    logDevice("R5", "Neg", 6, "-3.456 in");
    logDevice("R6", "HalfDown", 6, "12.345");
    logDevice("R7", "HalfUp", 6, "12.355");
    logDevice("R8", "NoDigits", 6, "n/a");
    logDevice("R9", "Empty", 6, "", 7);
    logDevice("R10", "28FF00A1B2C3D4E5t", 0, "1.5"); // board keys start with a digit
    CreateTemperatureTable(ctx);

    Log_Temperature(ctx);
    testrows::settle(ctx);

    const auto r = rows("Temperature", {"SampleDate", "Outside", "WindDir", "Neg", "HalfDown", "HalfUp", "NoDigits",
                                        "Empty", "28FF00A1B2C3D4E5t"});
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(dbaccess::Dialect::toDateTime(r[0][0]), clock);
    const QList<int> expected{2135, 22500, -346, 1234, 1236, 0, 700, 150};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(r[0][i + 1].toInt(), expected[i]) << "column " << i + 1;
    EXPECT_FALSE(columnNames("Temperature").contains("outside"));
    EXPECT_EQ(uploads, 0); // no station id
    EXPECT_TRUE(ctx.serial.DISSent);
    EXPECT_EQ(ctx.database.LastLogTime, clock);
    EXPECT_TRUE(ctx.sensors.GustReset);
}

// A sensor whose host device is gone (a lost device file) has no reading:
// its column gets NULL, never a 0 that reads as a true value.
TEST_P(PeriodicRow, SensorWithoutItsDeviceIsStoredAsNull)
{
    logDevice("R1", "Outside", 0, "21.5");
    logDevice("R2", "Gone", 0, "4.5");
    host->DeleteDevice(host->DeviceExistsRef("R2"));
    CreateTemperatureTable(ctx);

    Log_Temperature(ctx);
    testrows::settle(ctx);

    const auto r = rows("Temperature", {"Outside", "Gone"});
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0][0].toInt(), 2150);
    EXPECT_TRUE(r[0][1].isNull()) << r[0][1].toString().toStdString();
}

TEST_P(PeriodicRow, TemperatureShowingOnlyItsIconIsLoggedFromItsValue)
{
    ctx.settings.OnlyTemperatureIcon = true;
    logDevice("R1", "Outside", 0, "<img src='t.gif'>", 21);
    CreateTemperatureTable(ctx);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_EQ(rows("Temperature", {"Outside"}).value(0).value(0).toInt(), 2100);
}

TEST_P(PeriodicRow, MissingColumnsAreAddedAndTheRowLands)
{
    makeTable({{"Outside", ColumnType::Integer, false}});
    logDevice("R1", "Outside", 0, "20");
    logDevice("R2", "Attic", 0, "30");
    logDevice("R3", "Cellar", 0, "10");

    Log_Temperature(ctx);
    testrows::settle(ctx);

    const auto r = rows("Temperature", {"Outside", "Attic", "Cellar"});
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0][1].toInt(), 3000);
    EXPECT_EQ(r[0][2].toInt(), 1000);
    EXPECT_TRUE(host->logged("Database field Attic is being created"));
    EXPECT_TRUE(host->logged("Database field Cellar is being created"));
    EXPECT_FALSE(host->logged("Database field Outside"));
    EXPECT_FALSE(ctx.database.schemaIsBeingChanged());
}

TEST_P(PeriodicRow, MissingTableIsCreatedAndTheRowLands)
{
    logDevice("R1", "Outside", 0, "20");
    logDevice("R2", "Door", 11, "ON");
    Log_Temperature(ctx);
    testrows::settle(ctx);
    ASSERT_TRUE(hasTable("Temperature"));
    EXPECT_EQ(rows("Temperature", {"Outside"}).size(), 1);
}

TEST_P(PeriodicRow, RefusedValueRecreatesTheColumnKeepingItsData)
{
    makeTable({{"Outside", ColumnType::Integer, false}, {"Old", ColumnType::Integer, true}});
    {
        auto s = open();
        s->insertRow("Temperature", {"SampleDate", "Outside", "Old"}, {"2026-03-04 10:00:00", 100, 42});
    }
    logDevice("R1", "Outside", 0, "20");

    Log_Temperature(ctx);
    testrows::settle(ctx);

    const auto r = rows("Temperature", {"Outside", "Old"});
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0][1].toInt(), 42); // kept
    EXPECT_EQ(r[1][0].toInt(), 2000);
    EXPECT_TRUE(host->logged("Database field Old is being recreated because existing attribute requires data"));
    EXPECT_FALSE(ctx.database.schemaIsBeingChanged());
}

TEST_P(PeriodicRow, UnrepairableRowIsReportedNotHidden)
{
    makeTable({{"Outside", ColumnType::Integer, false}});
    {
        auto s = open();
        if (postgres()) {
            s->exec(QStringLiteral("CREATE FUNCTION stopit() RETURNS trigger LANGUAGE plpgsql AS "
                                   "'BEGIN RAISE EXCEPTION ''refused''; END'"));
            s->exec(QStringLiteral("CREATE TRIGGER stopit BEFORE INSERT ON \"Temperature\" FOR EACH ROW "
                                   "EXECUTE FUNCTION stopit()"));
        } else {
            s->exec(QStringLiteral("CREATE TRIGGER stopit BEFORE INSERT ON \"Temperature\" BEGIN "
                                   "SELECT RAISE(ABORT, 'refused'); END"));
        }
    }
    logDevice("R1", "Outside", 0, "20");
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_TRUE(rows("Temperature", {"Outside"}).isEmpty());
    EXPECT_EQ(logCount(" Log_Temperature sample not stored"), 1);
}

TEST_P(PeriodicRow, HeldOffRunsWriteNothingButStillUpload)
{
    ctx.settings.UploadKeyValue = QStringList{"KXYZ1"};
    logDevice("R1", "Outside", 0, "20");
    CreateTemperatureTable(ctx);

    ctx.database.SkipNextLog = true;
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_FALSE(ctx.database.SkipNextLog);

    // Before the start-up checks the table may not be there: no row.
    ctx.database.StartUpHold = true;
    Log_Temperature(ctx);
    testrows::settle(ctx);
    ctx.database.StartUpHold = false;
    EXPECT_EQ(logCount("Data sample discarded because database schema is being adjusted"), 1);
    EXPECT_TRUE(rows("Temperature", {"Outside"}).isEmpty());
    EXPECT_EQ(uploads, 2);
    EXPECT_TRUE(ctx.serial.DISSent); // asked for once, on a run that wrote no row

    // Taken while the tables change (the inner change ended, the outer
    // still runs): held, and written once the outer one ends.
    {
        const vorlanta::db::SchemaChange outer(ctx);
        {
            const vorlanta::db::SchemaChange inner(ctx);
        }
        Log_Temperature(ctx);
        EXPECT_TRUE(rows("Temperature", {"Outside"}).isEmpty());
    }
    testrows::settle(ctx);
    EXPECT_EQ(logCount("Data sample discarded because database schema is being adjusted"), 1);
    EXPECT_EQ(rows("Temperature", {"Outside"}).size(), 1);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_EQ(rows("Temperature", {"Outside"}).size(), 2);
}

TEST_P(PeriodicRow, DeadServerIsLoggedAndLoggingResumes)
{
    logDevice("R1", "Outside", 0, "20");
    CreateTemperatureTable(ctx);
    ctx.settings.UploadKeyValue = QStringList{"KXYZ1"};
    const SettingsVars good = ctx.settings;
    QTemporaryDir nowhere;
    if (postgres())
        ctx.settings.SQLSource = nowhere.path() + ":55999"; // no server listens there
    else
        ctx.settings.Database = "/proc/vorlanta-none/x.db";   // a file that cannot be made

    Log_Temperature(ctx);
    testrows::settle(ctx);
    if (postgres()) {
        // A server that does not answer: the row is kept and the run goes on.
        EXPECT_EQ(logCount("Database not answering: "), 1);
        EXPECT_EQ(logCount(" Log_Temperature "), 0);
        EXPECT_EQ(uploads, 1);
    } else {
        EXPECT_EQ(logCount(" Log_Temperature"), 1);
        EXPECT_EQ(uploads, 0); // the rest of a failed run is skipped
        EXPECT_FALSE(ctx.serial.DISSent);
    }

    ctx.settings = good;
    clock = clock.addSecs(60);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    // The kept row goes in before the new one: none is lost.
    EXPECT_EQ(rows("Temperature", {"Outside"}).size(), postgres() ? 2 : 1);
    EXPECT_EQ(uploads, postgres() ? 2 : 1);
    EXPECT_TRUE(ctx.serial.DISSent);
    if (postgres()) {
        EXPECT_EQ(logCount("Database answers again: "), 1);
    }
}

TEST_P(PeriodicRow, ExpressionDeviceIsComputedShownAndStored)
{
    ctx.sensors.CalsDictionary.insert("R7", "R1+R2");
    control.expressions.insert("R1+R2", 21.25f);
    logDevice("R7", "Sum", 0);
    CreateTemperatureTable(ctx);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_EQ(rows("Temperature", {"Sum"}).value(0).value(0).toInt(), 2125);
    EXPECT_TRUE(host->device("R7")->string.contains("21.2")); // its status text, as the type shows it
    EXPECT_EQ(host->device("R7")->value, 2125);
    EXPECT_EQ(host->device("R7")->lastChange, clock);
}

// Without the control service an expression device has no value: the row
// reports the missing service instead of storing a 0 as a reading.
TEST_P(PeriodicRow, ExpressionDeviceWithoutControlIsReportedNotStoredAsZero)
{
    ctx.sensors.CalsDictionary.insert("R7", "R1+R2");
    ctx.services.control = nullptr;
    logDevice("R7", "Sum", 0);
    CreateTemperatureTable(ctx);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_EQ(logCount("Object required: 'ControlServices'"), 1);
    EXPECT_TRUE(rows("Temperature", {"Sum"}).isEmpty());
    EXPECT_NE(host->device("R7")->lastChange, clock) << "the device is not given a made-up value";
}

// A value beyond what its column holds (its reading times 100 beyond 32
// bits: a runaway smoothing weight, a host value set by hand) costs only its
// own column: NULL there, the other columns of every row stored, and one
// line naming the column and the value, not one per row. Once it fits it is
// stored again, and a later runaway is named again.
TEST_P(PeriodicRow, AValueBeyondItsColumnIsNullAndTheRowGoesIn)
{
    const struct
    {
        const char *name;
        qint16 type;
        const char *text;
        qint32 value;
        const char *logged;
    } cases[] = {
        {"host value", 1, "", 30000000, "its value 30000000 is"},
        {"reading text", 0, "-70629615.5 \xC2\xB0" "F", 0, "its value -70629616 is"},
        {"reading text far beyond", 6, "1e300", 0, "its value 1e+300 is"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ctx.sensors.LoggedSensorList = {};
        ctx.database.ColumnsBeyondRange.clear();
        host->log.clear();
        logDevice("R1", "Runaway", c.type, QString::fromUtf8(c.text), c.value);
        logDevice("R2", "Outside", 0, "21.5");
        CreateTemperatureTable(ctx);
        auto s = open();
        s->exec(QStringLiteral("DELETE FROM %1").arg(dbaccess::Dialect::quote(QStringLiteral("Temperature"))));
        for (int row = 0; row < 3; ++row) {
            clock = clock.addSecs(60);
            Log_Temperature(ctx);
            testrows::settle(ctx);
        }
        const auto r = rows("Temperature", {"Runaway", "Outside"});
        ASSERT_EQ(r.size(), 3);
        for (const auto &values : r) {
            EXPECT_TRUE(values[0].isNull()) << values[0].toString().toStdString();
            EXPECT_EQ(values[1].toInt(), 2150);
        }
        EXPECT_EQ(logCount(" Log_Temperature: Runaway of R1 is stored as NULL, "), 1);
        EXPECT_EQ(logCount(QString::fromLatin1(c.logged)), 1);
        EXPECT_EQ(logCount(" Log_Temperature"), 1);

        host->device("R1")->string = QStringLiteral("12");
        host->device("R1")->value = 12;
        clock = clock.addSecs(60);
        Log_Temperature(ctx);
        testrows::settle(ctx);
        host->device("R1")->string = QString::fromUtf8(c.text);
        host->device("R1")->value = c.value;
        clock = clock.addSecs(60);
        Log_Temperature(ctx);
        testrows::settle(ctx);
        const auto after = rows("Temperature", {"Runaway"});
        ASSERT_EQ(after.size(), 5);
        EXPECT_EQ(after[3][0].toInt(), 1200);
        EXPECT_TRUE(after[4][0].isNull());
        EXPECT_EQ(logCount(" Log_Temperature: Runaway of R1 is stored as NULL, "), 2);
    }
}

// The row's statement is made once for a set of columns and made again
// when the set or the table changes: a sensor added to the list is written
// from its first row on, and a table someone else rebuilt in another column
// order takes the next row by name, with no repair.
TEST_P(PeriodicRow, StatementFollowsTheSensorListAndTheTable)
{
    logDevice("R1", "Outside", 0, "20");
    CreateTemperatureTable(ctx);
    Log_Temperature(ctx);
    testrows::settle(ctx);

    logDevice("R2", "Attic", 0, "30");
    clock = clock.addSecs(60);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    host->device("R1")->string = "21";
    host->device("R2")->string = "31";
    clock = clock.addSecs(60);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    auto r = rows("Temperature", {"Outside", "Attic"});
    ASSERT_EQ(r.size(), 3);
    EXPECT_TRUE(r[0][1].isNull());
    EXPECT_EQ(r[1][1].toInt(), 3000);
    EXPECT_EQ(r[2][0].toInt(), 2100);
    EXPECT_EQ(r[2][1].toInt(), 3100);
    EXPECT_EQ(logCount("Database field Attic is being created"), 1);

    {
        auto s = open();
        s->exec(QStringLiteral("DROP TABLE \"Temperature\""));
        s->exec(s->dialect().createTableSql({"Temperature",
                                             {{"ID", ColumnType::Identity, false},
                                              {"Attic", ColumnType::Integer, false},
                                              {"Outside", ColumnType::Integer, false},
                                              {"SampleDate", ColumnType::DateTime, true}}}));
    }
    host->device("R1")->string = "22";
    host->device("R2")->string = "32";
    clock = clock.addSecs(60);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    r = rows("Temperature", {"Outside", "Attic", "SampleDate"});
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0][0].toInt(), 2200);
    EXPECT_EQ(r[0][1].toInt(), 3200);
    EXPECT_EQ(dbaccess::Dialect::toDateTime(r[0][2]), clock);
    EXPECT_EQ(logCount("Database field"), 1);
    EXPECT_EQ(logCount(" Log_Temperature"), 0);
}

// Which sensors give the row a column is worked out once and again after
// every change of the sensor table, also one made in place: a field named
// twice (in another case) and then renamed gets its column from the next
// row on, a field named twice takes its holder's reading (the first code's
// while none is named: settings/fieldholders.h), a sensor whose type is not
// logged leaves its column empty, and a name refused as a field is said
// with every row.
TEST_P(PeriodicRow, ColumnsFollowEveryChangeOfTheSensorTable)
{
    logDevice("R1", "Outside", 0, "20");
    logDevice("R2", "Attic", 0, "30");
    logDevice("R3", "outside", 0, "40");
    CreateTemperatureTable(ctx);
    LoggedSensorTable &l = ctx.sensors.LoggedSensorList;
    struct Step
    {
        const char *what;
        std::function<void()> change;
        std::optional<int> outside, attic, cellar;
    };
    const Step steps[] = {
        {"the second Outside left out", [] {}, 2000, 3000, std::nullopt},
        {"renamed in place", [&] { l.SensorDatabaseField[2] = QStringLiteral("Cellar"); }, 2000, 3000, 4000},
        {"a type not logged", [&] { l.SensorDeviceType[1] = 11; }, 2000, std::nullopt, 4000},
        {"logged again", [&] { l.SensorDeviceType[1] = 0; }, 2000, 3000, 4000},
        {"named twice again", [&] { l.SensorDatabaseField[2] = QStringLiteral("ATTIC"); }, 2000, 3000, std::nullopt},
        {"the second code holds it",
         [&] { ctx.sensors.FieldHolders.insert(QStringLiteral("ATTIC"), FieldHolder{QStringLiteral("R3"), true}); },
         2000, 4000, std::nullopt},
        {"the first holds it, a guess",
         [&] { ctx.sensors.FieldHolders.insert(QStringLiteral("ATTIC"), FieldHolder{QStringLiteral("R2"), false}); },
         2000, 3000, std::nullopt},
    };
    // Cellar is a column from its first row on.
    bool cellarMade = false;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        clock = clock.addSecs(60);
        Log_Temperature(ctx);
        testrows::settle(ctx);
        cellarMade = cellarMade || step.cellar;
        QStringList columns{"SampleDate", "Outside", "Attic"};
        if (cellarMade)
            columns << "Cellar";
        const dbaccess::Row last = rows("Temperature", columns).constLast();
        ASSERT_EQ(dbaccess::Dialect::toDateTime(last.at(0)), clock);
        const auto expect = [](const QVariant &v, std::optional<int> want) {
            if (want)
                EXPECT_EQ(v.toInt(), *want);
            else
                EXPECT_TRUE(v.isNull()) << v.toString().toStdString();
        };
        expect(last.at(1), step.outside);
        expect(last.at(2), step.attic);
        if (cellarMade)
            expect(last.at(3), step.cellar);
    }

    l.SensorDatabaseField[2] = QStringLiteral("bad name");
    for (int i = 0; i < 2; ++i) {
        clock = clock.addSecs(60);
        Log_Temperature(ctx);
        testrows::settle(ctx);
    }
    EXPECT_EQ(logCount("Log_Temperature Refused database field name 'bad name'"), 2);
}

// A full disk is an outage like any other: the row of that run is kept
// (in memory, as the journal cannot be written either, which one line
// says), nothing stops, and it goes in before the next run's row once there
// is room, with one line each way.
TEST_P(PeriodicRow, FullDiskKeepsTheRowUntilThereIsRoom)
{
    if (postgres())
        GTEST_SKIP() << "the server's disk is not this process's";
    logDevice("R1", "Outside", 0, "20");
    CreateTemperatureTable(ctx);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    {
        FullDisk full;
        clock = clock.addSecs(60);
        host->device("R1")->string = QStringLiteral("21");
        Log_Temperature(ctx);
        testrows::settle(ctx);
    }
    EXPECT_EQ(logCount(" Log_Temperature sample not stored: "), 0);
    EXPECT_EQ(ctx.database.LastLogTime, clock);
    EXPECT_TRUE(ctx.serial.DISSent);
    EXPECT_TRUE(RowsKept(ctx));
    EXPECT_EQ(logCount("Database not answering: "), 1) << hostlog::texts(*host, kLogSource).join('\n').toStdString();
    EXPECT_EQ(logCount("kept rows are held in memory only"), 1);

    clock = clock.addSecs(60);
    host->device("R1")->string = QStringLiteral("22");
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_FALSE(RowsKept(ctx));
    const auto r = rows("Temperature", {"SampleDate", "Outside"});
    ASSERT_EQ(r.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dbaccess::Dialect::toDateTime(r[i][0]), clock.addSecs(60 * (i - 2))) << "row " << i;
        EXPECT_EQ(r[i][1].toInt(), 2000 + 100 * i) << "row " << i;
    }
    EXPECT_EQ(logCount("Database answers again: 2 rows written that waited 60 s"), 1)
        << hostlog::texts(*host, kLogSource).join('\n').toStdString();
    EXPECT_EQ(logCount(" Log_Temperature"), 0);
}

VORLANTA_BOTH_PROVIDERS(PeriodicRow);

TEST(PeriodicRowHousekeeping, CompositeErrorRate)
{
    FakeHost host;
    PluginContext ctx;
    ctx.hs = &host;
    SerialBoards boards(ctx);
    ctx.services.serial = &boards;
    ctx.core.gBaseCode = "R";
    for (const char *unit : {"R60", "R61", "R62", "R63"})
        host.addDevice(unit);
    ctx.core.StatusDevicesExist = true;
    ctx.database.SkipNextLog = false;
    ctx.database.CompositeErrorRate = 1000;
    ctx.database.ErrorCountBaseline = 5;
    ctx.sensors.TransactionCount = 400;
    host.device("R61")->value = 4;
    host.device("R63")->value = 3; // 7 - 5 = 2 new errors

    Log_Temperature(ctx); // no logged devices: no database touched
    testrows::settle(ctx);
    EXPECT_EQ(ctx.database.CompositeErrorRate, 810);
    EXPECT_EQ(host.device("R60")->value, 810);
    EXPECT_EQ(host.device("R60")->string, "8.1%");
    EXPECT_EQ(ctx.sensors.TransactionCount, 0);

    // No transactions: the rate holds, the baseline moves.
    host.device("R62")->value = 10;
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_EQ(ctx.database.CompositeErrorRate, 810);
    EXPECT_EQ(ctx.database.ErrorCountBaseline, 17);

    ctx.database.CompositeErrorRate = 1234;
    ctx.sensors.TransactionCount = 1;
    ctx.database.ErrorCountBaseline = 17;
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_EQ(host.device("R60")->string, "9.87%"); // 1234*4/5 = 987.2 -> 987
    EXPECT_TRUE(host.log.empty());
}

TEST(PeriodicRowHousekeeping, DiscoveryEndsAtTheSecondRunWhileSetupIsClosed)
{
    FakeHost host;
    PluginContext ctx;
    ctx.hs = &host;
    SerialBoards boards(ctx);
    ctx.services.serial = &boards;
    ctx.database.SkipNextLog = false;
    ctx.setup.SetupOpen = true;
    ctx.sensors.SensorDiscovery = true;
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_FALSE(ctx.sensors.DiscoveryRunSeen);
    ctx.setup.SetupOpen = false;
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_TRUE(ctx.sensors.SensorDiscovery);
    EXPECT_EQ(ctx.serial.Temp05QuietInterval, 4000);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_FALSE(ctx.sensors.SensorDiscovery);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_EQ(ctx.serial.Temp05QuietInterval, 250);
}

// The boards' part of the row is the serial boards' own: without them the
// row says which service is missing instead of skipping that part in silence.
TEST(PeriodicRowHousekeeping, WithoutTheSerialBoardsTheRowNamesThem)
{
    FakeHost host;
    PluginContext ctx;
    ctx.hs = &host;
    ctx.database.SkipNextLog = false;
    ctx.serial.DISPending = true;
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_TRUE(host.logged("Object required: 'SerialServices'"));
    EXPECT_FALSE(ctx.serial.DISSent);
    EXPECT_EQ(ctx.serial.Temp05QuietInterval, 4000);
}
