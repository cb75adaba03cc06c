#include "support/rowsinturn.h"
#include "database/databaseconnection.h"
#include "database/eventrows.h"
#include "database/keptrows.h"
#include "database/scriptmethods.h"
#include "database/sensortables.h"
#include "dbfixture.h"
#include "support/hostlog.h"
#include "core/logging.h"
#include "platform/database/connectionpool.h"

#include <QFile>
#include <cerrno>

using dbaccess::ColumnType;

namespace {
class EventRows : public DatabaseFixture
{
};
} // namespace

TEST_P(EventRows, OnOffRowGoesToTheDevicesTableInAnyCase)
{
    ASSERT_EQ(NewTablePrefixed(ctx, "Relay3", true), "tblRelay3");
    Log_Discrete(ctx, "tblRelay3", 1);
    testrows::settle(ctx);
    clock = clock.addSecs(5);
    Log_Discrete(ctx, "TBLRELAY3", 0); // the name as a user typed it
    testrows::settle(ctx);
    const auto r = rows("tblRelay3", {"SampleDate", "Discrete"});
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(dbaccess::Dialect::toDateTime(r[0][0]), QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
    EXPECT_EQ(r[0][1].toInt(), 1);
    EXPECT_EQ(r[1][1].toInt(), 0);
}

TEST_P(EventRows, OnOffRowHeldOffOrRefused)
{
    NewTablePrefixed(ctx, "Relay3", true);
    const size_t before = host->log.size();
    Log_Discrete(ctx, "", 1);
    testrows::settle(ctx);
    ctx.settings.UseDatabase = false;
    Log_Discrete(ctx, "tblRelay3", 1);
    testrows::settle(ctx);
    EXPECT_EQ(host->log.size(), before); // nothing written, nothing logged
    ctx.settings.UseDatabase = true;

    // Taken while a table layout changes: written after the change, not
    // dropped.
    {
        const vorlanta::db::SchemaChange change(ctx);
        Log_Discrete(ctx, "tblRelay3", 1);
        EXPECT_TRUE(rows("tblRelay3", {"Discrete"}).isEmpty());
    }
    testrows::settle(ctx);
    EXPECT_EQ(rows("tblRelay3", {"Discrete"}).size(), 1);

    // Start-up's hold changes no table: the transition is stored.
    ctx.database.StartUpHold = true;
    Log_Discrete(ctx, "tblRelay3", 0);
    testrows::settle(ctx);
    ctx.database.StartUpHold = false;
    EXPECT_EQ(logCount(" Discrete Data sample "), 0);
    EXPECT_EQ(rows("tblRelay3", {"Discrete"}).size(), 2);

    Log_Discrete(ctx, "tblRelay3\"; DROP TABLE \"tblRelay3", 1);
    testrows::settle(ctx);
    EXPECT_TRUE(host->logged(" Log_Discrete: INSERT INTO tblRelay3"));
    EXPECT_TRUE(hasTable("tblRelay3"));
    Log_Discrete(ctx, "tblNoSuch", 1);
    testrows::settle(ctx);
    EXPECT_EQ(logCount(" Log_Discrete: "), 2);
    EXPECT_EQ(rows("tblRelay3", {"Discrete"}).size(), 2); // the change's and the start-up's
}

// Where a switch's history stands, which the next on/off row must follow:
// the newest row by ID (not by its sample time: a clock stepped back dates
// a later row earlier), a kept row before any stored one, none for a table
// that is empty or not there.
// Under a task limit (a unit's TasksMax, a container's pids limit, the
// user's RLIMIT_NPROC) no thread can start for the connection an on/off row
// needs: the row is kept, in the journal, with one line saying the database
// was not reached, and goes in once, in order with the rows after it, once
// threads start again. Before, the failure to start was no database error:
// each such row was logged and lost.
TEST_P(EventRows, AnOnOffRowWhoseConnectionsThreadCannotStartIsKeptAndWrittenOnceAfterwards)
{
    if (!postgres())
        GTEST_SKIP() << "SQLite needs no thread of its own";
    NewTablePrefixed(ctx, "Relay3", true);
    dbaccess::ConnectionPool &pool = vorlanta::db::ServerConnections(ctx);
    // The next row needs a new connection.
    pool.closeIdle();
    int refused = 0;
    pool.setThreadStart([&refused](std::function<void()>) {
        ++refused;
        errno = EAGAIN;
        return false;
    });
    const QList<int> values{1, 0, 1};
    for (int i = 0; i < 2; ++i) {
        Log_Discrete(ctx, "tblRelay3", qint16(values.at(i)));
        testrows::settle(ctx);
        clock = clock.addSecs(5);
    }
    const std::string log = hostlog::texts(*host, kLogSource).join('\n').toStdString();
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(RowsKept(ctx)) << log;
    EXPECT_TRUE(QFile::exists(KeptRowJournalPath(ctx))) << log;
    EXPECT_TRUE(rows("tblRelay3", {"Discrete"}).isEmpty());
    EXPECT_EQ(hostlog::containing(*host, "Database not reached: "), 1) << log;
    EXPECT_EQ(hostlog::containing(*host, "Resource temporarily unavailable"), 1) << log;
    EXPECT_EQ(hostlog::containing(*host, "Log_Discrete: INSERT"), 0) << log;

    pool.setThreadStart(dbaccess::DbWorker::startDetached);
    Log_Discrete(ctx, "tblRelay3", qint16(values.at(2)));
    testrows::settle(ctx);
    EXPECT_FALSE(RowsKept(ctx));
    const auto stored = rows("tblRelay3", {"Discrete"});
    ASSERT_EQ(stored.size(), values.size()) << hostlog::texts(*host, kLogSource).join('\n').toStdString();
    for (qsizetype i = 0; i < stored.size(); ++i)
        EXPECT_EQ(stored.at(i).at(0).toInt(), values.at(i)) << "row " << i;
    EXPECT_EQ(hostlog::containing(*host, "Database answers again: 3 rows written"), 1)
        << hostlog::texts(*host, kLogSource).join('\n').toStdString();
}

TEST_P(EventRows, LastOnOffValueOfEachTable)
{
    NewTablePrefixed(ctx, "Door", true);
    NewTablePrefixed(ctx, "Gate", true);
    NewTablePrefixed(ctx, "Shed", true);
    Log_Discrete(ctx, "tblDoor", 0);
    testrows::settle(ctx);
    clock = clock.addSecs(5);
    Log_Discrete(ctx, "tblDoor", 1);
    testrows::settle(ctx);
    clock = clock.addSecs(-60);
    Log_Discrete(ctx, "tblDoor", 0);
    testrows::settle(ctx);
    Log_Discrete(ctx, "tblGate", 1);
    testrows::settle(ctx);
    const QHash<QString, bool> stored = LastDiscrete(ctx, {"tblDoor", "TBLGATE", "tblShed", "tblMissing"});
    EXPECT_EQ(stored, (QHash<QString, bool>{{"tblDoor", false}, {"TBLGATE", true}}));

    KeepRow(ctx, KeptRow{KeptRow::Kind::Discrete, clock, QStringLiteral("tblDoor"),
                         {QStringLiteral("SampleDate"), QStringLiteral("Discrete")}, {FormatSQLDate(clock), 1}, false});
    EXPECT_EQ(LastDiscrete(ctx, {"tblDoor"}), (QHash<QString, bool>{{"tblDoor", true}}));
    ctx.settings.UseDatabase = false;
    EXPECT_TRUE(LastDiscrete(ctx, {"tblDoor"}).isEmpty());
}

// A settings load primes each switch from its newest row. Rows taken but
// not yet in the table (queued for the writer's turn, held for a table
// change, kept for a busy server) are newer than any stored: primed from the
// table instead, the next poll wrote the switch's current state again.
TEST_P(EventRows, LastOnOffValueIsTheNewestRowNotYetStored)
{
    struct Case
    {
        const char *name;
        int stored;          // the table's last row
        QList<int> kept;     // kept, oldest first, taken in this run
        QList<int> queued;   // queued behind them, oldest first
        bool earlierRun;     // the kept rows come from an earlier run's journal
        bool expected;
    };
    const QList<Case> cases = {
        {"one row queued", 0, {}, {1}, false, true},
        {"rows queued, the last one counts", 1, {}, {0, 1, 0}, false, false},
        {"kept, then queued", 0, {0}, {1}, false, true},
        {"kept only", 1, {1, 0}, {}, false, false},
        {"an earlier run's kept row, then queued", 1, {0}, {1}, true, true},
    };
    NewTablePrefixed(ctx, "Door", true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ctx.database.Kept.rows.clear();
        Log_Discrete(ctx, "tblDoor", qint16(c.stored));
        testrows::settle(ctx);
        ASSERT_TRUE(ctx.database.RowsWaiting.empty());
        for (int v : c.kept) {
            KeptRow row{KeptRow::Kind::Discrete, clock, QStringLiteral("tblDoor"),
                        {QStringLiteral("SampleDate"), QStringLiteral("Discrete")}, {FormatSQLDate(clock), v}, false};
            row.taken = c.earlierRun ? 0 : TakeRowNumber(ctx);
            ctx.database.Kept.rows << row;
        }
        {
            // The writer's turn does not come while a table changes: the
            // rows stay queued (on either provider).
            const vorlanta::db::SchemaChange change(ctx);
            for (int v : c.queued)
                Log_Discrete(ctx, "tblDoor", qint16(v));
            ASSERT_EQ(qsizetype(ctx.database.RowsWaiting.size()), c.queued.size());
            EXPECT_EQ(LastDiscrete(ctx, {"TBLDOOR"}), (QHash<QString, bool>{{"TBLDOOR", c.expected}}));
            ctx.database.RowsWaiting.clear();
        }
    }
    ctx.database.Kept.rows.clear();
}

TEST_P(EventRows, ThermochronMissionSamples)
{
    NewTable(ctx, "T1", true);
    const QDateTime start(QDate(2026, 3, 1), QTime(6, 0));
    Log_Thermocron(ctx, "tblT1", start, 10, {"21.5", "", "22"});
    const auto r = rows("tblT1", {"SampleDate", "Discrete"});
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(dbaccess::Dialect::toDateTime(r[0][0]), start);
    EXPECT_EQ(r[0][1].toInt(), 2150);
    EXPECT_EQ(dbaccess::Dialect::toDateTime(r[1][0]), start.addSecs(20 * 60));
    EXPECT_EQ(r[1][1].toInt(), 2200);
}

TEST_P(EventRows, FullThermochronMissionAtALongRateLandsWhole)
{
    NewTable(ctx, "T1", true);
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    QStringList samples;
    for (int i = 0; i < 2048; ++i)
        samples << QString::number(18 + (i % 7) * 0.5);
    Log_Thermocron(ctx, "tblT1", start, 20, samples); // 2047 * 20 minutes is past 32767
    const auto r = rows("tblT1", {"SampleDate"});
    ASSERT_EQ(r.size(), 2048);
    EXPECT_EQ(dbaccess::Dialect::toDateTime(r.last()[0]), start.addSecs(qint64(2047) * 20 * 60));
}

TEST_P(EventRows, ThermochronKeepsRowsBeforeAFailure)
{
    auto s = open();
    // Values of 30 and above are refused by the table.
    s->exec(QStringLiteral("CREATE TABLE \"tblT2\" (\"ID\" %1 PRIMARY KEY, \"SampleDate\" %2 NOT NULL, "
                           "\"Discrete\" INTEGER CHECK (\"Discrete\" < 3000))")
                .arg(s->dialect().typeName(ColumnType::Identity), s->dialect().typeName(ColumnType::DateTime)));
    s.reset();
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    Log_Thermocron(ctx, "tblT2", start, 10, {"21", "22", "35", "23"});
    EXPECT_EQ(rows("tblT2", {"Discrete"}).size(), 2);
    EXPECT_TRUE(host->logged(" Log_Thermocron:"));
}

TEST_P(EventRows, ScriptRowsTakeTheHourAndTheItems)
{
    logDevice("R1", "Outside", 0);
    logDevice("R2", "Inside", 0);
    CreateTemperatureTable(ctx);
    EXPECT_TRUE(SaveSensors(ctx, "2150,1870.5"));
    const auto r = rows("Temperature", {"SampleDate", "Outside", "Inside"});
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(dbaccess::Dialect::toDateTime(r[0][0]), QDateTime(QDate(2026, 3, 5), QTime(14, 0)));
    EXPECT_EQ(r[0][1].toInt(), 2150);
    EXPECT_EQ(r[0][2].toInt(), 1870); // integer columns get the value rounded half to even
    EXPECT_EQ(triggerRuns, 1);

    EXPECT_FALSE(SaveSensors(ctx, "1,2,3")); // more items than columns
    EXPECT_TRUE(host->logged(" Log_Data:"));
    EXPECT_EQ(triggerRuns, 1);
}

TEST_P(EventRows, ScriptRowIntoAMissingTable)
{
    open(); // the database exists, the table does not
    EXPECT_FALSE(SaveData(ctx, "1", ctx.settings.Database, "NoSuch"));
    EXPECT_FALSE(SaveData(ctx, "1", ctx.settings.Database, "x;DROP TABLE y"));
    const int tableLines = hostlog::count(*host, [](const hostlog::Line &l) {
        return l.source == "Temperature Plugin Log_Data" && l.text.startsWith("Table ");
    });
    EXPECT_EQ(tableLines, 2);
    EXPECT_TRUE(host->logged("Table NoSuch does not exist in database " + ctx.settings.Database));
    EXPECT_EQ(triggerRuns, 2); // triggers run after a refused row too
    ctx.settings.EnableTriggers = false;
    SaveData(ctx, "1", ctx.settings.Database, "NoSuch");
    EXPECT_EQ(triggerRuns, 2);
}

TEST_P(EventRows, ScriptsOpenOnlyPermittedDatabasesAndCreateNone)
{
    const QStringList refused = postgres() ? QStringList{"x;y", "postgres' OR '1"}
                                           : QStringList{"../x.db", "sub/../../x.db", "/etc/passwd", "C:\\x.mdb"};
    for (const QString &name : refused) {
        EXPECT_FALSE(SaveData(ctx, "1", name, "T")) << name.toStdString();
    }
    const int openLines = hostlog::from(*host, "Temperature Plugin: Log_Data");
    EXPECT_EQ(openLines, refused.size());

    EXPECT_FALSE(SaveData(ctx, "1", "other.db", "T"));
    EXPECT_FALSE(QFile::exists(appDir.filePath("Data/other.db")));
    EXPECT_FALSE(QFile::exists(appDir.filePath("other.db")));
}

VORLANTA_BOTH_PROVIDERS(EventRows);

TEST(ScriptDatabaseFile, RelativeNameInsideTheDataFolder)
{
    QTemporaryDir app;
    FakeHost host(app.path());
    PluginContext ctx;
    ctx.hs = &host;
    ctx.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(7, 45)); };
    {
        dbaccess::Session s(dbaccess::ConnectionSpec::sqlite(app.filePath("Data/weather.db"), true));
        s.exec("CREATE TABLE \"W\" (\"ID\" INTEGER PRIMARY KEY, \"Hour\" TEXT, \"A\" TEXT, \"B\" REAL)");
    }
    EXPECT_TRUE(SaveData(ctx, "x,2.5", "weather.db", "w"));
    dbaccess::Session s(dbaccess::ConnectionSpec::sqlite(app.filePath("Data/weather.db"), false));
    const auto r = s.query("SELECT \"Hour\", \"A\", \"B\" FROM \"W\"");
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0][0].toString(), "2026-03-05 7:00"); // a text column gets the hour key itself
    EXPECT_EQ(r[0][1].toString(), "x");
    EXPECT_DOUBLE_EQ(r[0][2].toDouble(), 2.5);
}
