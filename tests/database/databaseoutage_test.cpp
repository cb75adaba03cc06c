// Rows met by a database that does not answer: a lock another connection
// holds on the SQLite file, the server stopped, or the server hung with
// the service's connections open (its processes stopped with SIGSTOP, or a
// TCP relay in front of it that stops passing bytes). The periodic and on/off
// rows of the outage go in once it answers, in order with their own sample
// times; the log has one line when it begins and one when it ends; no call
// holds the event loop for long meanwhile.
#include "support/rowsinturn.h"
#include "core/logging.h"
#include "database/eventrows.h"
#include "database/keptrows.h"
#include "database/periodicrow.h"
#include "database/sensortables.h"
#include "database/startupchecks.h"
#include "dbfixture.h"
#include "support/fulldisk.h"
#include "support/privatepostgres.h"
#include "support/silentpostgres.h"

#include <QDeadlineTimer>
#include <QFile>
#include <functional>
#include <optional>

namespace {

enum class Blocker { SqliteExclusive, SqliteImmediate, PostgresStopped, PostgresHung, RelayStalled };

std::string blockerName(const testing::TestParamInfo<Blocker> &info)
{
    switch (info.param) {
    case Blocker::SqliteExclusive: return "SqliteExclusive";
    case Blocker::SqliteImmediate: return "SqliteImmediate";
    case Blocker::PostgresStopped: return "PostgresStopped";
    case Blocker::PostgresHung: return "PostgresHung";
    case Blocker::RelayStalled: return "RelayStalled";
    }
    return "";
}

// The next run of the service on the same folder and database, after one
// that ended during an outage.
struct NextRun
{
    explicit NextRun(const PluginContext &before, const QString &app, const QDateTime &clock) : host(app)
    {
        wireContext(ctx, host).clock(clock).weather(&weather).control(&control).serial(&boards);
        ctx.settings = before.settings;
        ctx.sensors.LoggedSensorList = before.sensors.LoggedSensorList;
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.database.SkipNextLog = false;
        ctx.serial.DISPending = true;
        host.addDevice(QStringLiteral("R1"));
        host.device(QStringLiteral("R1"))->string = QStringLiteral("30");
    }
    // The start-up's part: the journal read before the settings load, the
    // server asked once they are read, the database checks (here once the
    // server has answered, as it usually has by then, unless it hangs).
    void start(bool serverAnswers = true)
    {
        LoadKeptRowJournal(ctx);
        AskDatabaseServers(ctx);
        if (ctx.settings.UseSQL && serverAnswers) {
            ASSERT_TRUE(testdb::awaitServer(vorlanta::db::ServerConnections(ctx), vorlanta::db::SensorDatabase(ctx)));
        }
        CheckDatabasesAtStartup(ctx);
    }
    FakeHost host;
    PluginContext ctx;
    RowWeather weather;
    RowControl control;
    SerialBoards boards{ctx};
};

class DatabaseOutage : public testing::TestWithParam<Blocker>
{
protected:
    void SetUp() override
    {
        host = std::make_unique<FakeHost>(appDir.path());
        QDir(appDir.path()).mkpath(QStringLiteral("Data"));
        wireContext(ctx, *host).clock(clock).weather(&weather).control(&control).serial(&boards);
        SettingsVars &s = ctx.settings;
        s.UseDatabase = true;
        if (GetParam() != Blocker::SqliteExclusive && GetParam() != Blocker::SqliteImmediate) {
            ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server, QStringLiteral("sensors")));
            if (IsSkipped())
                return;
            s.UseSQL = true;
            s.SQLSource = server->source();
            if (GetParam() == Blocker::RelayStalled) {
                relay = std::make_unique<silentpg::Forwarder>(0, server->socketPath());
                ASSERT_TRUE(relay->listening());
                s.SQLSource = QStringLiteral("postgres@127.0.0.1:%1").arg(relay->port());
            }
            s.Database = QStringLiteral("sensors");
            ASSERT_TRUE(
                testdb::awaitServer(vorlanta::db::ServerConnections(ctx), vorlanta::db::SensorDatabase(ctx)));
        } else {
            s.Database = appDir.filePath(QStringLiteral("Data/sensors.db"));
        }
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.database.SkipNextLog = false;
        ctx.serial.DISPending = true;
    }

    void TearDown() override
    {
        if (hung && server)
            server->resume();
    }

    dbaccess::ConnectionSpec spec() const
    {
        return ctx.settings.UseSQL ? dbaccess::ConnectionSpec::postgres(ctx.settings.SQLSource, ctx.settings.Database)
                                   : dbaccess::ConnectionSpec::sqlite(ctx.settings.Database, false);
    }

    void logDevice(const QString &code, const QString &field, qint16 type, const QString &text)
    {
        addLoggedRow(ctx.sensors.LoggedSensorList, code, field, type);
        host->addDevice(code);
        host->device(code)->string = text;
    }

    // The server hangs rather than stops: nothing answers a question.
    bool hangs() const { return GetParam() == Blocker::PostgresHung || GetParam() == Blocker::RelayStalled; }

    // Another program holds the database: a lock on the file, or the
    // server stopped or hung.
    void block()
    {
        switch (GetParam()) {
        case Blocker::SqliteExclusive:
        case Blocker::SqliteImmediate:
            holder = std::make_unique<dbaccess::Session>(spec());
            holder->exec(GetParam() == Blocker::SqliteExclusive ? QStringLiteral("BEGIN EXCLUSIVE")
                                                                : QStringLiteral("BEGIN IMMEDIATE"));
            // The other program writes meanwhile (a backup, a browser).
            holder->exec(QStringLiteral("DELETE FROM tblDoor WHERE 1 = 0"));
            break;
        case Blocker::PostgresStopped:
            ASSERT_TRUE(server->stop()) << server->error().toStdString();
            break;
        case Blocker::PostgresHung:
            ASSERT_TRUE(server->pause());
            hung = true;
            break;
        case Blocker::RelayStalled:
            relay->stall();
            break;
        }
    }
    // The database answers again; a server that was hung is asked again by
    // the context `asking` (the run that goes on).
    void release() { release(ctx); }
    void release(PluginContext &asking)
    {
        if (holder) {
            holder->exec(QStringLiteral("COMMIT"));
            holder.reset();
        }
        if (GetParam() == Blocker::PostgresStopped) {
            ASSERT_TRUE(server->start()) << server->error().toStdString();
            return;
        }
        if (GetParam() == Blocker::PostgresHung) {
            ASSERT_TRUE(server->resume());
            hung = false;
        } else if (relay) {
            relay->resume();
        } else {
            return;
        }
        // A server that went silent is asked again before a session goes
        // on: the next row finds it answering once it has.
        const auto answered = std::make_shared<bool>(false);
        vorlanta::db::ServerConnections(asking).whenAnswers(vorlanta::db::SensorDatabase(asking),
                                                            [answered] { *answered = true; });
        QDeadlineTimer deadline(120000);
        while (!*answered && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(*answered) << "the server was not asked again";
    }

    QList<dbaccess::Row> rows(const QString &table, const QStringList &columns)
    {
        dbaccess::Session s(spec());
        return s.query(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                           .arg(dbaccess::Dialect::quotedList(columns), dbaccess::Dialect::quote(table),
                                dbaccess::Dialect::quote(QStringLiteral("ID"))));
    }

    int logCount(const QString &text) const { return hostlog::containing(*host, text); }

    // Another program's lock on the SQLite file is a busy database, as a
    // lock on a server's table: its lines say busy and free, never that it
    // did not answer.
    bool sqliteLock() const
    {
        return GetParam() == Blocker::SqliteExclusive || GetParam() == Blocker::SqliteImmediate;
    }
    QString downLine() const
    {
        return sqliteLock() ? QStringLiteral("Database busy: ") : QStringLiteral("Database not answering: ");
    }
    QString backLine() const
    {
        return sqliteLock() ? QStringLiteral("Database free again: ") : QStringLiteral("Database answers again: ");
    }

    QString journal() const { return appDir.filePath(QStringLiteral("Data/") + KeptRowJournalName); }

    // Ten minutes without an answer: a minute row and two on/off rows each
    // minute, after one minute row that went in.
    void outageOfTenMinutes()
    {
        logDevice("R1", "Outside", 0, "20");
        logDevice("R2", "tblDoor", 11, "OFF");
        CreateTemperatureTable(ctx);
        CreateDiscreteTables(ctx);
        start = clock;
        Log_Temperature(ctx);
        testrows::settle(ctx);
        block();
        for (int minute = 1; minute <= 10; ++minute) {
            clock = clock.addSecs(20);
            Log_Discrete(ctx, "tblDoor", 1);
            testrows::settle(ctx);
            clock = clock.addSecs(20);
            Log_Discrete(ctx, "tblDoor", 0);
            testrows::settle(ctx);
            clock = clock.addSecs(20);
            host->device("R1")->string = QString::number(20 + minute);
            Log_Temperature(ctx);
            testrows::settle(ctx);
        }
        ASSERT_EQ(ctx.database.Kept.rows.size(), 30);
    }

    // Every minute of the outage has its row, once, in order, with its
    // reading, and so has every on/off row; `minuteRows` in all, the later
    // ones of the next run.
    void expectEveryRowOnce(qsizetype minuteRowsInAll)
    {
        const auto minuteRows = rows("Temperature", {"SampleDate", "Outside"});
        ASSERT_EQ(minuteRows.size(), minuteRowsInAll);
        for (int m = 0; m <= 10; ++m) {
            EXPECT_EQ(dbaccess::Dialect::toDateTime(minuteRows[m][0]), start.addSecs(60 * m)) << "row " << m;
            EXPECT_EQ(minuteRows[m][1].toInt(), 100 * (20 + std::min(m, 10))) << "row " << m;
        }
        const auto doorRows = rows("tblDoor", {"SampleDate", "Discrete"});
        ASSERT_EQ(doorRows.size(), 20);
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(dbaccess::Dialect::toDateTime(doorRows[i][0]), start.addSecs(60 * (i / 2) + 20 * (i % 2 + 1)))
                << "row " << i;
            EXPECT_EQ(doorRows[i][1].toInt(), i % 2 == 0 ? 1 : 0) << "row " << i;
        }
    }

    QTemporaryDir appDir;
    std::unique_ptr<PrivatePostgres> server;
    std::unique_ptr<silentpg::Forwarder> relay;
    bool hung = false;
    std::unique_ptr<dbaccess::Session> holder;
    std::unique_ptr<FakeHost> host;
    PluginContext ctx;
    QDateTime clock{QDate(2026, 3, 5), QTime(14, 7, 9)};
    QDateTime start;
    RowWeather weather;
    RowControl control;
    SerialBoards boards{ctx};
};

} // namespace

// Three minutes without an answer: a minute row and two on/off rows each
// minute. Once it answers, the next minute row brings them all in, oldest
// first, each with its own time.
TEST_P(DatabaseOutage, RowsOfAnOutageGoInInOrderOnceTheDatabaseAnswers)
{
    logDevice("R1", "Outside", 0, "20");
    logDevice("R2", "tblDoor", 11, "OFF");
    CreateTemperatureTable(ctx);
    CreateDiscreteTables(ctx);
    const QDateTime start = clock;
    Log_Temperature(ctx);
    testrows::settle(ctx);

    block();
    for (int minute = 1; minute <= 3; ++minute) {
        clock = clock.addSecs(20);
        Log_Discrete(ctx, "tblDoor", 1);
        testrows::settle(ctx);
        clock = clock.addSecs(20);
        Log_Discrete(ctx, "tblDoor", 0);
        testrows::settle(ctx);
        clock = clock.addSecs(20);
        host->device("R1")->string = QString::number(20 + minute);
        Log_Temperature(ctx);
        testrows::settle(ctx);
    }
    release();
    // Nothing went through yet: no line says it is back.
    EXPECT_EQ(logCount(backLine()), 0);
    clock = clock.addSecs(60);
    Log_Temperature(ctx);
    testrows::settle(ctx);

    const auto minuteRows = rows("Temperature", {"SampleDate", "Outside"});
    ASSERT_EQ(minuteRows.size(), 5);
    for (int m = 0; m < 5; ++m) {
        EXPECT_EQ(dbaccess::Dialect::toDateTime(minuteRows[m][0]), start.addSecs(60 * m)) << "row " << m;
        EXPECT_EQ(minuteRows[m][1].toInt(), 100 * (20 + std::min(m, 3))) << "row " << m;
    }
    const auto doorRows = rows("tblDoor", {"SampleDate", "Discrete"});
    ASSERT_EQ(doorRows.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(dbaccess::Dialect::toDateTime(doorRows[i][0]), start.addSecs(60 * (i / 2) + 20 * (i % 2 + 1)))
            << "row " << i;
        EXPECT_EQ(doorRows[i][1].toInt(), i % 2 == 0 ? 1 : 0) << "row " << i;
    }
    EXPECT_EQ(logCount(downLine()), 1) << hostlog::texts(*host, kLogSource).join('\n').toStdString();
    EXPECT_EQ(logCount(QStringLiteral("not answering")), sqliteLock() ? 0 : 1);
    // Nine rows of the outage and the minute row that found it over; the
    // first waited from 14:07:29 to 14:11:09.
    EXPECT_EQ(logCount(backLine() + QStringLiteral("10 rows written that waited 220 s")), 1)
        << hostlog::texts(*host, kLogSource).join('\n').toStdString();
    EXPECT_EQ(logCount("not stored"), 0);
    EXPECT_EQ(logCount(" Log_Discrete: "), 0);
}

// The service is killed during the outage (no stop, nothing written at the
// end) and started again once the database answers: the rows of the outage
// were in the journal and go in at the start, before a new row, each once.
TEST_P(DatabaseOutage, KilledDuringTheOutageTheNextStartWritesEveryRowOnce)
{
    outageOfTenMinutes();
    EXPECT_TRUE(QFile::exists(journal()));
    release();
    clock = clock.addSecs(120);
    NextRun next(ctx, appDir.path(), clock);
    next.start();
    EXPECT_FALSE(RowsKept(next.ctx));
    EXPECT_FALSE(QFile::exists(journal())) << "the journal stays once its rows are in";
    clock = clock.addSecs(60);
    next.host.device("R1")->string = QStringLiteral("30");
    Log_Temperature(next.ctx);
    testrows::settle(next.ctx);
    expectEveryRowOnce(12);
    EXPECT_EQ(rows("Temperature", {"Outside"}).last()[0].toInt(), 3000);
    EXPECT_EQ(hostlog::containing(next.host, "30 rows kept for the database in an earlier run, read from"), 1)
        << hostlog::texts(next.host, kLogSource).join('\n').toStdString();
    EXPECT_EQ(hostlog::containing(next.host, "not stored"), 0);
}

// The outage ended and its rows went in, but the run was killed before it
// removed the journal: the next start finds them stored (the journal marked
// their transaction before its commit) and writes none twice.
TEST_P(DatabaseOutage, RowsThatWentInBeforeTheKillAreNotWrittenTwice)
{
    outageOfTenMinutes();
    // The journal as a kill right after the commit leaves it.
    ctx.database.Kept.committed = [this] { QFile::copy(journal(), journal() + QStringLiteral(".copy")); };
    release();
    clock = clock.addSecs(60);
    Log_Temperature(ctx); // the outage ends in this run: all its rows go in
    testrows::settle(ctx);
    EXPECT_FALSE(RowsKept(ctx));
    EXPECT_FALSE(QFile::exists(journal())) << "the journal stays once its rows are in";
    ASSERT_TRUE(QFile::rename(journal() + QStringLiteral(".copy"), journal()));

    NextRun next(ctx, appDir.path(), clock);
    next.start();
    EXPECT_FALSE(QFile::exists(journal()));
    const auto minuteRows = rows("Temperature", {"SampleDate"});
    ASSERT_EQ(minuteRows.size(), 12) << "no minute row twice";
    EXPECT_EQ(rows("tblDoor", {"SampleDate"}).size(), 20) << "no on/off row twice";
    // The outage's 30 and the minute row that joined them.
    EXPECT_EQ(hostlog::containing(next.host, "31 kept rows were found stored already"), 1)
        << hostlog::texts(next.host, kLogSource).join('\n').toStdString();
}

// Rows that share their time with rows stored before the outage: a switch
// changing four times a second, and a minute the clock repeats (an NTP
// step back, the hour repeated at the end of summer time). Killed during
// the outage, the next start writes every row of the journal, none left
// out for its likeness to a stored one.
TEST_P(DatabaseOutage, RowsSharingTheirTimeWithStoredRowsAllGoInAtTheNextStart)
{
    logDevice("R1", "Outside", 0, "20");
    logDevice("R2", "tblDoor", 11, "OFF");
    CreateTemperatureTable(ctx);
    CreateDiscreteTables(ctx);
    start = clock;
    Log_Temperature(ctx);
    testrows::settle(ctx);
    Log_Discrete(ctx, "tblDoor", 1);
    testrows::settle(ctx);
    block();
    for (int i = 1; i <= 8; ++i) {
        clock = clock.addMSecs(250);
        Log_Discrete(ctx, "tblDoor", i % 2 == 0 ? 1 : 0);
        testrows::settle(ctx);
    }
    clock = start; // the clock steps back: the same minute again
    host->device("R1")->string = QStringLiteral("25");
    Log_Temperature(ctx);
    testrows::settle(ctx);
    ASSERT_EQ(ctx.database.Kept.rows.size(), 9);
    release();
    NextRun next(ctx, appDir.path(), clock);
    next.start();
    EXPECT_FALSE(RowsKept(next.ctx));
    const auto minuteRows = rows("Temperature", {"SampleDate", "Outside"});
    EXPECT_EQ(minuteRows.size(), 2) << "the repeated minute's row too";
    if (minuteRows.size() == 2) {
        EXPECT_EQ(dbaccess::Dialect::toDateTime(minuteRows[1][0]), start);
        EXPECT_EQ(minuteRows[1][1].toInt(), 2500);
    }
    const auto doorRows = rows("tblDoor", {"SampleDate", "Discrete"});
    ASSERT_EQ(doorRows.size(), 9) << "each on/off row once";
    for (int i = 0; i < 9; ++i) {
        const QDateTime sampled = start.addMSecs(250 * i);
        EXPECT_EQ(dbaccess::Dialect::toDateTime(doorRows[i][0]), sampled.addMSecs(-sampled.time().msec()))
            << "row " << i;
        EXPECT_EQ(doorRows[i][1].toInt(), i % 2 == 0 ? 1 : 0) << "row " << i;
    }
    EXPECT_EQ(hostlog::containing(next.host, "0 kept rows were found stored already"), 1)
        << hostlog::texts(next.host, kLogSource).join('\n').toStdString();
}

// A kill right after the commit of the kept rows, or right before it (the
// mark written, the rows not in): the next start writes the rows the
// tables lack, each once, though they share their seconds with each other
// and with a stored row.
TEST_P(DatabaseOutage, AKillAroundTheCommitOfKeptRowsLeavesEachRowOnce)
{
    struct Case
    {
        const char *name;
        bool committed;
        qsizetype foundStored;
    };
    const std::vector<Case> cases{{"killed after the commit", true, 10}, {"killed before the commit", false, 0}};
    logDevice("R1", "Outside", 0, "20");
    logDevice("R2", "tblDoor", 11, "OFF");
    CreateTemperatureTable(ctx);
    CreateDiscreteTables(ctx);
    start = clock;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Log_Temperature(ctx);
        testrows::settle(ctx);
        Log_Discrete(ctx, "tblDoor", 1);
        testrows::settle(ctx);
        const auto minutesBefore = rows("Temperature", {"ID"});
        const auto doorBefore = rows("tblDoor", {"ID"});
        block();
        for (int i = 1; i <= 8; ++i) {
            clock = clock.addMSecs(250);
            Log_Discrete(ctx, "tblDoor", i % 2 == 0 ? 1 : 0);
            testrows::settle(ctx);
        }
        clock = clock.addSecs(58);
        Log_Temperature(ctx);
        testrows::settle(ctx);
        release();
        const QString copy = journal() + QStringLiteral(".copy");
        QFile::remove(copy);
        ctx.database.Kept.committed = [&] { QFile::copy(journal(), copy); };
        clock = clock.addSecs(60);
        Log_Temperature(ctx); // the ten rows go in with this one
        testrows::settle(ctx);
        ctx.database.Kept.committed = nullptr;
        ASSERT_FALSE(RowsKept(ctx));
        ASSERT_TRUE(QFile::rename(copy, journal()));
        if (!c.committed) {
            dbaccess::Session s(spec());
            for (const auto &[table, before] : {std::pair{"tblDoor", doorBefore}, std::pair{"Temperature", minutesBefore}})
                s.exec(QStringLiteral("DELETE FROM %1 WHERE %2 > ?")
                           .arg(dbaccess::Dialect::quote(QLatin1String(table)), dbaccess::Dialect::quote(QStringLiteral("ID"))),
                       {before.last()[0]});
        }
        NextRun next(ctx, appDir.path(), clock);
        next.start();
        EXPECT_FALSE(QFile::exists(journal()));
        EXPECT_EQ(rows("Temperature", {"ID"}).size(), minutesBefore.size() + 2);
        const auto door = rows("tblDoor", {"Discrete"});
        ASSERT_EQ(door.size(), doorBefore.size() + 8);
        for (qsizetype i = doorBefore.size(); i < door.size(); ++i)
            EXPECT_NE(door[i][0].toInt(), door[i - 1][0].toInt()) << "row " << i;
        EXPECT_EQ(hostlog::containing(next.host, QStringLiteral("%1 kept rows were found stored already")
                                                     .arg(c.foundStored)),
                  1)
            << hostlog::texts(next.host, kLogSource).join('\n').toStdString();
        clock = clock.addSecs(60);
    }
}

// Still no answer at the next start: the journal's rows stay kept, the new
// rows join them, and all go in, in order, once the database answers; the
// journal is gone then.
TEST_P(DatabaseOutage, JournalOfADatabaseStillDownAtTheStartWaitsAndGoesInLater)
{
    outageOfTenMinutes();
    NextRun next(ctx, appDir.path(), clock);
    // A hung server never answers the new run's first question: within its
    // grace (however slow the machine) that is no outage yet, and the rows
    // go in later without an outage's lines.
    if (hangs())
        vorlanta::db::ServerConnections(next.ctx).setFirstAnswerGrace(600000);
    clock = clock.addSecs(60);
    next.start(!hangs());
    EXPECT_EQ(next.ctx.database.Kept.rows.size(), 30);
    EXPECT_TRUE(QFile::exists(journal()));
    clock = clock.addSecs(60);
    next.host.device("R1")->string = QStringLiteral("30");
    Log_Temperature(next.ctx); // 12 minutes after the start
    testrows::settle(next.ctx);
    EXPECT_EQ(next.ctx.database.Kept.rows.size(), 31);
    release(next.ctx);
    clock = clock.addSecs(60);
    Log_Temperature(next.ctx);
    testrows::settle(next.ctx);
    EXPECT_FALSE(RowsKept(next.ctx));
    EXPECT_FALSE(QFile::exists(journal()));
    const auto minuteRows = rows("Temperature", {"SampleDate", "Outside"});
    ASSERT_EQ(minuteRows.size(), 13);
    EXPECT_EQ(dbaccess::Dialect::toDateTime(minuteRows[11][0]), start.addSecs(60 * 12));
    EXPECT_EQ(minuteRows[11][1].toInt(), 3000);
    EXPECT_EQ(rows("tblDoor", {"SampleDate"}).size(), 20);
    const int outageLines = hangs() ? 0 : 1;
    EXPECT_EQ(hostlog::containing(next.host, downLine()), outageLines)
        << hostlog::texts(next.host, kLogSource).join('\n').toStdString();
    EXPECT_EQ(hostlog::containing(next.host, backLine() + QStringLiteral("32 rows written")), outageLines)
        << hostlog::texts(next.host, kLogSource).join('\n').toStdString();
}

// A full disk while rows are kept: one line, the rows held in memory; once
// there is room the journal is written whole again, so a kill after that
// still loses nothing.
TEST_P(DatabaseOutage, FullDiskWhileRowsAreKeptSaysSoAndTheJournalCatchesUp)
{
    logDevice("R1", "Outside", 0, "20");
    logDevice("R2", "tblDoor", 11, "OFF");
    CreateTemperatureTable(ctx);
    CreateDiscreteTables(ctx);
    start = clock;
    Log_Temperature(ctx);
    testrows::settle(ctx);
    block();
    for (int minute = 1; minute <= 10; ++minute) {
        clock = clock.addSecs(20);
        Log_Discrete(ctx, "tblDoor", 1);
        testrows::settle(ctx);
        clock = clock.addSecs(20);
        if (minute == 3) {
            FullDisk full(QFile(journal()).size() + 10);
            Log_Discrete(ctx, "tblDoor", 0);
            testrows::settle(ctx);
            clock = clock.addSecs(20);
            host->device("R1")->string = QString::number(20 + minute);
            Log_Temperature(ctx);
            testrows::settle(ctx);
            continue;
        }
        Log_Discrete(ctx, "tblDoor", 0);
        testrows::settle(ctx);
        clock = clock.addSecs(20);
        host->device("R1")->string = QString::number(20 + minute);
        Log_Temperature(ctx);
        testrows::settle(ctx);
    }
    EXPECT_EQ(ctx.database.Kept.rows.size(), 30);
    EXPECT_EQ(logCount("Journal of kept rows " + journal() + " not written ("), 1)
        << hostlog::texts(*host, kLogSource).join('\n').toStdString();
    EXPECT_EQ(logCount("it holds all 10 kept rows"), 1) << hostlog::texts(*host, kLogSource).join('\n').toStdString();
    release();
    NextRun next(ctx, appDir.path(), clock);
    next.start();
    expectEveryRowOnce(11);
}

// The mark before the commit of kept rows cannot be put on the disk (a full
// disk): the commit does not go ahead, one line says why, and the rows go
// in with their mark once the disk takes it. A kill right after that commit
// leaves each row once after the restart. (A server's database: the full
// disk here is this process's, which a SQLite file would share.)
TEST_P(DatabaseOutage, AMarkThatCannotBeWrittenHoldsTheCommitAndAKillAfterItLeavesEachRowOnce)
{
    if (GetParam() != Blocker::PostgresStopped)
        GTEST_SKIP() << "one server case is enough";
    outageOfTenMinutes();
    release();
    // Once the server answers the program's question again (a condition:
    // a busy machine may take a while).
    ASSERT_TRUE(testdb::awaitServer(vorlanta::db::ServerConnections(ctx), vorlanta::db::SensorDatabase(ctx)));
    // The journal as a kill right after the first commit of kept rows
    // leaves it.
    std::optional<QByteArray> atCommit;
    ctx.database.Kept.committed = [&] {
        QFile f(journal());
        if (!atCommit && f.open(QIODevice::ReadOnly))
            atCommit = f.readAll();
    };
    // Tried again until a try met the mark: a busy machine's server may be
    // asked again first (the rows then wait, as in an outage).
    const auto retried = [&](const std::function<bool()> &done) {
        for (QDeadlineTimer cap(120000); !done() && !cap.hasExpired();) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            WriteKeptRows(ctx);
        }
    };
    const QString markLine = QStringLiteral("the mark before a commit of 31 kept rows could not be written");
    {
        FullDisk full(QFile(journal()).size());
        clock = clock.addSecs(60);
        Log_Temperature(ctx);
        testrows::settle(ctx);
        retried([&] { return logCount(markLine) > 0 || !RowsKept(ctx); });
    }
    EXPECT_EQ(logCount(markLine), 1) << hostlog::texts(*host, kLogSource).join('\n').toStdString();
    clock = clock.addSecs(60);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    retried([&] { return !RowsKept(ctx); });
    ctx.database.Kept.committed = nullptr;
    ASSERT_FALSE(RowsKept(ctx));
    ASSERT_TRUE(atCommit.has_value());
    {
        QFile f(journal());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(*atCommit), atCommit->size());
    }
    NextRun next(ctx, appDir.path(), clock);
    next.start();
    EXPECT_FALSE(QFile::exists(journal()));
    expectEveryRowOnce(13);
}

// Two switches come while the database does not answer (a start on a
// server not answering yet): each keeps its table name, and its table is
// made with its first row, the kept one or the first after the outage.
TEST_P(DatabaseOutage, ASwitchRegisteredDuringTheOutageGetsItsTableWithItsFirstRow)
{
    logDevice("R1", "Outside", 0, "20");
    logDevice("R2", "tblDoor", 11, "OFF");
    CreateTemperatureTable(ctx);
    CreateDiscreteTables(ctx);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    block();
    const QString gate = NewDiscreteTable(ctx, QStringLiteral("Gate"));
    const QString shed = NewDiscreteTable(ctx, QStringLiteral("Shed"));
    EXPECT_EQ(gate, QStringLiteral("tblGate"));
    EXPECT_EQ(shed, QStringLiteral("tblShed"));
    clock = clock.addSecs(20);
    Log_Discrete(ctx, gate, 1);
    testrows::settle(ctx);
    EXPECT_EQ(ctx.database.Kept.rows.size(), 1);
    release();
    clock = clock.addSecs(40);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    clock = clock.addSecs(20);
    Log_Discrete(ctx, shed, 1);
    testrows::settle(ctx);

    EXPECT_FALSE(RowsKept(ctx));
    EXPECT_EQ(rows("tblGate", {"Discrete"}).size(), 1);
    EXPECT_EQ(rows("tblShed", {"Discrete"}).size(), 1);
    const std::string log = hostlog::texts(*host, kLogSource).join('\n').toStdString();
    EXPECT_EQ(logCount(downLine()), 1) << log;
    EXPECT_EQ(logCount(" Log_Discrete: "), 0) << log;
    EXPECT_EQ(logCount("not stored"), 0) << log;
}

// A switch registered during the outage, and the service killed before its
// table was made: the next start makes it with the journal's rows.
TEST_P(DatabaseOutage, KilledBeforeASwitchsTableWasMadeTheNextStartMakesItWithItsRows)
{
    outageOfTenMinutes();
    logDevice("R3", "tblGate", 11, "ON");
    EXPECT_EQ(NewDiscreteTable(ctx, QStringLiteral("Gate")), QStringLiteral("tblGate"));
    clock = clock.addSecs(10);
    Log_Discrete(ctx, "tblGate", 1);
    testrows::settle(ctx);
    clock = clock.addSecs(10);
    Log_Discrete(ctx, "tblGate", 0);
    testrows::settle(ctx);
    release();
    NextRun next(ctx, appDir.path(), clock);
    next.start();
    EXPECT_FALSE(RowsKept(next.ctx));
    expectEveryRowOnce(11);
    const auto gateRows = rows("tblGate", {"Discrete"});
    ASSERT_EQ(gateRows.size(), 2);
    EXPECT_EQ(gateRows[0][0].toInt(), 1);
    EXPECT_EQ(gateRows[1][0].toInt(), 0);
    const std::string log = hostlog::texts(next.host, kLogSource).join('\n').toStdString();
    EXPECT_EQ(hostlog::containing(next.host, " Log_Discrete: "), 0) << log;
    EXPECT_EQ(hostlog::containing(next.host, "not stored"), 0) << log;
}

INSTANTIATE_TEST_SUITE_P(Blockers, DatabaseOutage,
                         testing::Values(Blocker::SqliteExclusive, Blocker::SqliteImmediate, Blocker::PostgresStopped,
                                         Blocker::PostgresHung, Blocker::RelayStalled),
                         blockerName);

