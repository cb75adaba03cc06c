// Periodic sensor rows with 200 logged devices: the row the main loop writes
// every DataCollectionInterval minutes (Log_Temperature: the devices read
// back, one prepared INSERT in one transaction). Goal on SQLite: within
// 1.2x of BM_AnchorPythonInsertSQLite, Python's sqlite3 inserting the same
// row into the same file on a connection kept open (one commit a row);
// beside it BM_AnchorPreparedInsertSQLite, a bare QSqlQuery prepared once
// on a connection kept open, inserting such a row into the same kind of
// file. Most of a row on a disk is its syncs: TMPDIR=/dev/shm shows the
// work apart from them. Where others write to the same disk, their bursts
// fall on whichever of the two runs at the time: BM_PeriodicRowBesidePython
// runs the program's rows and Python's in turns and gives their ratio.
// The PostgreSQL case runs when
// VORLANTA_PG_HOST/PORT/USER name a server; its calls run on their
// connections' threads and are waited for in the program's waits, which
// turn the event loop, and its rows are written in their own turn of that
// loop: it runs in an application, turns the loop until each row is
// written, and its CPU is the process's (every thread's). "stored" says
// how many rows reached the table per row taken.

#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "database/periodicrow.h"
#include "database/rowsinturn.h"
#include "database/sensortables.h"
#include "platform/database/connectionpool.h"
#include "platform/database/session.h"
#include "serial/serialboards.h"

#include "benchhost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int Devices = 200;

void arrange(PluginContext &ctx, BenchHost &host)
{
    LoggedSensorTable &l = ctx.sensors.LoggedSensorList;
    for (int i = 0; i < Devices; ++i) {
        const QString code = QStringLiteral("R%1").arg(i + 1);
        l.SensorDeviceCode << code;
        l.SensorDatabaseField << QStringLiteral("Sensor%1").arg(i + 1);
        l.SensorDeviceType << qint16(i % 5 == 0 ? 6 : 0);
        host.strings[code] = QStringLiteral("<img src='/images/t.gif'>%1&nbsp;\xC2\xB0" "F").arg(20 + i * 0.01);
    }
    l.SensorDeviceCode << QString();
    l.SensorDatabaseField << QString();
    l.SensorDeviceType << 0;
}

// The event loop the database waits turn.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "database_bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

void runRows(benchmark::State &state, bool postgres)
{
    ensureApplication();
    QTemporaryDir dir;
    BenchHost host;
    host.app = dir.path();
    PluginContext ctx;
    ctx.hs = &host;
    SerialBoards boards(ctx); // the boards' part of the row; their ports stay closed
    ctx.services.serial = &boards;
    QDateTime clock(QDate(2026, 3, 5), QTime(0, 0));
    ctx.now = [&clock] { return clock; };
    ctx.settings.UseDatabase = true;
    QString pgName;
    QString source;
    if (postgres) {
        source = qEnvironmentVariable("VORLANTA_PG_USER") + QLatin1Char('@') + qEnvironmentVariable("VORLANTA_PG_HOST")
                 + QLatin1Char(':') + qEnvironmentVariable("VORLANTA_PG_PORT");
        pgName = QStringLiteral("vb_") + QUuid::createUuid().toString(QUuid::Id128);
        dbaccess::Session admin(dbaccess::ConnectionSpec::postgres(source, QStringLiteral("postgres")));
        admin.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(pgName));
        ctx.settings.UseSQL = true;
        ctx.settings.SQLSource = source;
        ctx.settings.Database = pgName;
    } else {
        ctx.settings.Database = dir.filePath(QStringLiteral("bench.db"));
    }
    arrange(ctx, host);
    if (postgres) {
        // The rows go to the server, not to the journal: its first answer
        // is in (a busy machine may take longer than a session waits).
        dbaccess::ConnectionPool &pool = vorlanta::db::ServerConnections(ctx);
        const dbaccess::ConnectionSpec spec = vorlanta::db::SensorDatabase(ctx);
        pool.greet(spec);
        QDeadlineTimer answered(60000);
        while (!pool.answers(spec) && !answered.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    CreateTemperatureTable(ctx);
    for (auto _ : state) {
        clock = clock.addSecs(60);
        Log_Temperature(ctx);
        // A server's row is written in its own turn of the event loop.
        while (RowsInTurn(ctx))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.SetItemsProcessed(state.iterations());
    if (postgres) {
        // Rows stored per row taken: 1 when none went to the journal.
        dbaccess::Session s(vorlanta::db::SensorDatabase(ctx));
        state.counters["stored"] =
            s.scalar(QStringLiteral("SELECT count(*) FROM \"Temperature\""))->toDouble() / double(state.iterations());
    }
    if (postgres) {
        dbaccess::Session admin(dbaccess::ConnectionSpec::postgres(source, QStringLiteral("postgres")));
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(pgName));
    }
}

void BM_PeriodicRowSQLite(benchmark::State &state)
{
    runRows(state, false);
}

// The program writing the periodic row into a new SQLite file of its own.
struct SqliteRows
{
    QTemporaryDir dir;
    BenchHost host;
    PluginContext ctx;
    std::unique_ptr<SerialBoards> boards; // the boards' part of the row; their ports stay closed
    QDateTime clock{QDate(2026, 3, 5), QTime(0, 0)};

    SqliteRows()
    {
        host.app = dir.path();
        ctx.hs = &host;
        boards = std::make_unique<SerialBoards>(ctx);
        ctx.services.serial = boards.get();
        ctx.now = [this] { return clock; };
        ctx.settings.UseDatabase = true;
        ctx.settings.Database = dir.filePath(QStringLiteral("bench.db"));
        arrange(ctx, host);
        CreateTemperatureTable(ctx);
        for (int i = 0; i < 100; ++i) // the file as the program's rows leave it
            row();
    }
    void row()
    {
        clock = clock.addSecs(60);
        Log_Temperature(ctx);
    }
};

// Python's sqlite3 inserting the row the program stored last, the
// connection kept open, one commit a row. Each line of its input is a
// number of rows to insert; it answers each with their time in seconds.
constexpr char kPythonInsert[] = R"(
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
table = sys.argv[2]
cur = db.execute(f'SELECT * FROM "{table}" ORDER BY "ID" DESC LIMIT 1')
names = [d[0] for d in cur.description][1:]
last = list(cur.fetchone()[1:])
sql = f'INSERT INTO "{table}" ({",".join(chr(34) + n + chr(34) for n in names)}) VALUES ({",".join("?" * len(names))})'
for line in sys.stdin:
    t0 = time.perf_counter()
    for i in range(int(line)):
        db.execute(sql, last)
        db.commit()
    print(time.perf_counter() - t0, flush=True)
)";

bool startPython(QProcess &python, const QString &file, const QString &table)
{
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kPythonInsert), file, table});
    return python.waitForStarted(60000);
}

// Seconds Python took for n rows; negative when it did not answer.
double pythonRows(QProcess &python, int n)
{
    python.write(QByteArray::number(n) + '\n');
    while (!python.canReadLine()) {
        if (!python.waitForReadyRead(600000))
            return -1;
    }
    return python.readLine().trimmed().toDouble();
}

// The anchor the goal is stated against: Python's sqlite3 inserting the
// same row into the same file (the one the program's rows made, so the
// table, its index and its size are the same); each iteration takes one
// row's time as Python measured it.
void BM_AnchorPythonInsertSQLite(benchmark::State &state)
{
    SqliteRows rows;
    ReleasePeriodicRow(rows.ctx);
    QProcess python;
    const double seconds = startPython(python, rows.ctx.settings.Database, rows.ctx.settings.TemperatureTable)
                               ? pythonRows(python, int(state.max_iterations))
                               : -1;
    python.closeWriteChannel();
    python.waitForFinished(60000);
    if (seconds < 0) {
        state.SkipWithError("python3 with sqlite3 did not run");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(seconds / double(state.max_iterations));
    state.SetItemsProcessed(state.iterations());
}

// The goal's measure where the disk is shared: the program's rows and
// Python's, in turns of 20, into two files of the same layout and size on
// the same disk, so someone else's burst of writes falls on both alike.
// Time: the program's row; anchor_ms: Python's row; ratio: the program's
// time over Python's.
void BM_PeriodicRowBesidePython(benchmark::State &state)
{
    constexpr int Turn = 20;
    SqliteRows rows;
    ReleasePeriodicRow(rows.ctx);
    const QString anchorFile = rows.dir.filePath(QStringLiteral("anchor.db"));
    QProcess python;
    if (!QFile::copy(rows.ctx.settings.Database, anchorFile) ||
        !startPython(python, anchorFile, rows.ctx.settings.TemperatureTable)) {
        state.SkipWithError("python3 with sqlite3 did not run");
        return;
    }
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        const double pythonSeconds = pythonRows(python, Turn);
        if (pythonSeconds < 0) {
            state.SkipWithError("python3 stopped answering");
            break;
        }
        theirs += pythonSeconds;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < Turn; ++i)
            rows.row();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        ours += seconds;
        state.SetIterationTime(seconds / Turn);
    }
    python.closeWriteChannel();
    python.waitForFinished(60000);
    if (theirs > 0) {
        state.counters["anchor_ms"] = theirs * 1000 / double(state.iterations() * Turn);
        state.counters["ratio"] = ours / theirs;
    }
    state.SetItemsProcessed(state.iterations()); // an iteration's time is one row's
}

// The floor: what SQLite itself needs for such a row.
void BM_AnchorPreparedInsertSQLite(benchmark::State &state)
{
    QTemporaryDir dir;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("anchor"));
        db.setDatabaseName(dir.filePath(QStringLiteral("anchor.db")));
        if (!db.open()) {
            state.SkipWithError("cannot open the anchor database");
            return;
        }
        QStringList columns;
        QStringList marks;
        for (int i = 0; i < Devices; ++i) {
            columns << QStringLiteral("\"Sensor%1\"").arg(i + 1);
            marks << QStringLiteral("?");
        }
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE \"Temperature\" (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                                          "\"SampleDate\" TEXT, %1)")
                               .arg(columns.join(QStringLiteral(" INTEGER, ")) + QStringLiteral(" INTEGER")));
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO \"Temperature\" (\"SampleDate\", %1) VALUES (?, %2)")
                      .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        QDateTime clock(QDate(2026, 3, 5), QTime(0, 0));
        for (auto _ : state) {
            clock = clock.addSecs(60);
            q.bindValue(0, clock.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            for (int i = 0; i < Devices; ++i)
                q.bindValue(i + 1, 2000 + i);
            if (!q.exec()) {
                state.SkipWithError("anchor insert failed");
                break;
            }
        }
        state.SetItemsProcessed(state.iterations());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("anchor"));
}

void BM_PeriodicRowPostgreSQL(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("VORLANTA_PG_HOST")) {
        state.SkipWithError("PostgreSQL not configured (VORLANTA_PG_HOST unset)");
        return;
    }
    runRows(state, true);
}

// An insert meeting another connection's BEGIN EXCLUSIVE fails as
// "unavailable" after the session's short lock wait: each of the logging's
// statements during a lock held elsewhere costs this, on the event loop.
// The fault waited two seconds a statement; the goal is well under 100 ms.
// tests/platform/database/session_test.cpp and
// tests/database/databaseoutage_test.cpp check what the failure is and that
// no row is lost, without timing it.
void BM_InsertAgainstALockSQLite(benchmark::State &state)
{
    QTemporaryDir dir;
    const dbaccess::ConnectionSpec spec = dbaccess::ConnectionSpec::sqlite(dir.filePath("locked.db"), true);
    dbaccess::Session holder(spec);
    holder.exec(QStringLiteral("CREATE TABLE t (a INTEGER)"));
    holder.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    dbaccess::Session s(spec);
    int refused = 0;
    for (auto _ : state) {
        try {
            s.exec(QStringLiteral("INSERT INTO t VALUES (1)"));
        } catch (const platform::DatabaseError &) {
            ++refused;
        }
    }
    holder.exec(QStringLiteral("COMMIT"));
    state.counters["refused"] = refused;
}

} // namespace

BENCHMARK(BM_InsertAgainstALockSQLite)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_AnchorPreparedInsertSQLite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PeriodicRowSQLite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AnchorPythonInsertSQLite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_PeriodicRowBesidePython)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(100);
BENCHMARK(BM_PeriodicRowPostgreSQL)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();
