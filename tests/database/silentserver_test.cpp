// A PostgreSQL host that takes the connection and never answers (a firewall
// dropping packets, a hung server): every call comes back with no
// connection waited out (the question to the server stays open, and no
// call sat through a connect time-out that closed one), the very first
// included, the rows wait with one outage line, and once a real server
// answers at the address the start-up's table check runs and the kept rows
// go in. Over TCP (the real server reached through a forwarder on the
// silent port once it answers) and on the server's own socket path. And a
// healthy server that answers its first question only after the start-up's
// check has come back (a server slow to start a backend): no outage line,
// the checks run once it answers. And a server that answered and then
// hangs, met by a new connection or a pooled one: the call fails at once or
// after its answer deadline, never after the silence.
#include "support/rowsinturn.h"
#include "core/databasecallwait.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "database/keptrows.h"
#include "database/periodicrow.h"
#include "database/startupchecks.h"
#include "dbfixture.h"
#include "platform/database/connectionpool.h"
#include "platform/database/errorkind.h"
#include "support/privatepostgres.h"
#include "support/qtprint.h"
#include "support/silentpostgres.h"

#include <QDeadlineTimer>

namespace {

bool runUntil(const std::function<bool()> &done, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

using silentpg::Forwarder;
using silentpg::SilentListener;

enum class Address { Tcp, SocketPath };

std::string addressName(const testing::TestParamInfo<Address> &info)
{
    return info.param == Address::Tcp ? "Tcp" : "SocketPath";
}

class SilentServer : public testing::TestWithParam<Address>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server, QStringLiteral("sensors")));
        if (IsSkipped())
            return;
        port = server->source().section(QLatin1Char(':'), -1);
        socketPath = server->socketPath();

        host = std::make_unique<FakeHost>(appDir.path());
        QDir(appDir.path()).mkpath(QStringLiteral("Data"));
        wireContext(ctx, *host).clock(clock).weather(&weather).control(&control).serial(&boards);
        SettingsVars &s = ctx.settings;
        s.UseDatabase = true;
        s.UseSQL = true;
        s.Database = QStringLiteral("sensors");
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.database.SkipNextLog = false;
        ctx.serial.DISPending = true;
        // A question to the silent server outlasts the test; another is
        // asked soon after one fails.
        vorlanta::db::ServerConnections(ctx).setTimes(600000, 50, 30000);

        if (GetParam() == Address::SocketPath) {
            ASSERT_TRUE(server->stop()) << server->error().toStdString();
            silent = std::make_unique<SilentListener>(socketPath);
            s.SQLSource = server->source();
        } else {
            silent = std::make_unique<SilentListener>();
            s.SQLSource = QStringLiteral("postgres@127.0.0.1:%1").arg(silent->port());
        }
        ASSERT_TRUE(silent->ok());
        addLoggedRow(ctx.sensors.LoggedSensorList, QStringLiteral("R1"), QStringLiteral("Outside"), 0);
        host->addDevice(QStringLiteral("R1"));
        host->device(QStringLiteral("R1"))->string = QStringLiteral("20");
    }

    // The server answers at the address the settings name.
    void answer()
    {
        const quint16 tcpPort = silent->port();
        silent->close();
        if (GetParam() == Address::SocketPath) {
            ASSERT_TRUE(server->start()) << server->error().toStdString();
        } else {
            forwarder = std::make_unique<Forwarder>(tcpPort, socketPath);
            ASSERT_TRUE(forwarder->listening());
        }
    }

    QList<dbaccess::Row> rows(const QString &sql)
    {
        dbaccess::Session s(dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("sensors")));
        return s.query(sql);
    }

    int logCount(const QString &text) const { return hostlog::containing(*host, text); }
    std::string log() const { return hostlog::texts(*host, kLogSource).join('\n').toStdString(); }

    QTemporaryDir appDir;
    std::unique_ptr<PrivatePostgres> server;
    std::unique_ptr<SilentListener> silent;
    std::unique_ptr<Forwarder> forwarder;
    QString port;
    QString socketPath;
    std::unique_ptr<FakeHost> host;
    PluginContext ctx;
    QDateTime clock{QDate(2026, 3, 5), QTime(14, 7, 9)};
    RowWeather weather;
    RowControl control;
    SerialBoards boards{ctx};
};

} // namespace

// The start-up check (the context's first session) and three minute rows
// each come back while the question to the server still waits, and none
// waited out a connection (before, each call sat through libpq's connect
// time-out, which closed its connection, and the first one through the
// whole first question's wait, after which it logged the outage); the log
// has one line for the outage, once the first question's grace has run out
// on the loop. Once the server answers, the sensor table the start-up could
// not check is made, and the three rows go in with their own times.
TEST_P(SilentServer, CallsComeBackWhileTheServerIsSilentAndTheStartUpCatchesUpOnceItAnswers)
{
    CheckDatabasesAtStartup(ctx);
    EXPECT_GE(silent->unanswered(), 1);
    EXPECT_EQ(silent->givenUp(), 0) << "the start-up check waited out a connection";
    EXPECT_FALSE(ctx.database.DatabaseCreated);
    EXPECT_EQ(logCount("Database not answering: "), 0) << "the first session waited out its question:\n" << log();

    const QDateTime first = clock;
    for (int minute = 0; minute < 3; ++minute) {
        if (minute > 0)
            clock = clock.addSecs(60);
        host->device(QStringLiteral("R1"))->string = QString::number(20 + minute);
        Log_Temperature(ctx);
        testrows::settle(ctx);
        EXPECT_GE(silent->unanswered(), 1) << "minute " << minute;
        EXPECT_EQ(silent->givenUp(), 0) << "minute " << minute << " waited out a connection";
    }
    EXPECT_TRUE(RowsKept(ctx));
    // The grace ends on the loop: one line for the outage.
    ASSERT_TRUE(runUntil([&] { return logCount("Database not answering: ") > 0; })) << log();
    host->device(QStringLiteral("R1"))->string = QStringLiteral("23");
    clock = clock.addSecs(60);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_EQ(silent->givenUp(), 0) << "a row after the grace waited out a connection";
    EXPECT_EQ(logCount("Database not answering: "), 1) << log();
    EXPECT_EQ(logCount("Temperature database Table"), 0) << log();

    answer();
    ASSERT_TRUE(runUntil([&] { return ctx.database.DatabaseCreated && !RowsKept(ctx); })) << log();
    const auto got = rows(QStringLiteral("SELECT \"SampleDate\", \"Outside\" FROM \"Temperature\" ORDER BY \"ID\""));
    ASSERT_EQ(got.size(), 4) << log();
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(dbaccess::Dialect::toDateTime(got[m][0]), first.addSecs(60 * m)) << "row " << m;
        EXPECT_EQ(got[m][1].toInt(), 100 * (20 + m)) << "row " << m;
    }
    EXPECT_EQ(logCount("Database not answering: "), 1) << log();
    EXPECT_EQ(logCount("Database answers again: 4 rows written"), 1) << log();
}

INSTANTIATE_TEST_SUITE_P(Addresses, SilentServer, testing::Values(Address::Tcp, Address::SocketPath), addressName);

// A healthy server whose first answer comes only after the start-up's
// check came back (held by a gated forwarder: no answer can come while a
// call waits on the loop). Before, the check waited for it as long as
// libpq waits for a connection, which it could not get, and logged an
// outage; now the check comes back, no outage is logged, and the table
// check, the relay states and the row kept meanwhile follow once it
// answers.
class SlowFirstAnswer : public SilentServer
{
};

TEST_P(SlowFirstAnswer, IsNoOutageAndTheStartUpChecksRunOnceItAnswers)
{
    silent->close();
    forwarder = std::make_unique<Forwarder>(0, socketPath, true);
    ASSERT_TRUE(forwarder->listening());
    ctx.settings.SQLSource = QStringLiteral("postgres@127.0.0.1:%1").arg(forwarder->port());
    ctx.settings.UseRelay05 = true;
    // However slow the machine: the answer comes within the grace.
    vorlanta::db::ServerConnections(ctx).setFirstAnswerGrace(600000);

    AskDatabaseServers(ctx);
    CheckDatabasesAtStartup(ctx);
    EXPECT_FALSE(ctx.database.DatabaseCreated);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_TRUE(RowsKept(ctx));
    EXPECT_EQ(logCount("Database not answering"), 0) << log();
    EXPECT_EQ(logCount("Last Known Relay05 States are"), 0) << "read before the server answered:\n" << log();

    forwarder->letThrough();
    ASSERT_TRUE(runUntil([&] { return ctx.database.DatabaseCreated && !RowsKept(ctx); })) << log();
    EXPECT_EQ(logCount("Created Temperature database Table sensors/Temperature"), 1) << log();
    EXPECT_EQ(logCount("Last Known Relay05 States are off,off,off,off,off,off,off,off"), 1) << log();
    EXPECT_EQ(rows(QStringLiteral("SELECT \"Outside\" FROM \"Temperature\"")).size(), 1) << log();
    EXPECT_EQ(logCount("Database not answering"), 0) << log();
    EXPECT_EQ(logCount("Database answers again"), 0) << log();
}

INSTANTIATE_TEST_SUITE_P(Addresses, SlowFirstAnswer, testing::Values(Address::Tcp), addressName);

// A healthy server that answered, reached through a relay that passes each
// new connection on only some time after it came (a server slow to start a
// backend on a loaded machine: longer than a lock's wait), met by rows that
// each need a new connection whose question is asked again. Before, the
// question's short wait on the loop ran out, the server was taken for one
// that had not answered yet, and the rows were kept without a line and
// written with no hurry; now each row waits for the answer within the
// answer deadline and goes in at once.
class SlowAccept : public SilentServer
{
};

TEST_P(SlowAccept, AHealthyServerSlowToAcceptIsNotTakenForSilentAndNoRowIsKept)
{
    silent->close();
    forwarder = std::make_unique<Forwarder>(0, socketPath, false, 300);
    ASSERT_TRUE(forwarder->listening());
    ctx.settings.SQLSource = QStringLiteral("postgres@127.0.0.1:%1").arg(forwarder->port());
    dbaccess::ConnectionPool &pool = vorlanta::db::ServerConnections(ctx);
    // No connection is kept idle and every new one asks the server first.
    pool.setTimes(600000, 50, 0);
    pool.setFreshAnswer(0);
    ASSERT_TRUE(testdb::awaitServer(pool, vorlanta::db::SensorDatabase(ctx)));
    CheckDatabasesAtStartup(ctx);
    ASSERT_TRUE(ctx.database.DatabaseCreated) << log();

    for (int minute = 0; minute < 4; ++minute) {
        clock = clock.addSecs(60);
        host->device(QStringLiteral("R1"))->string = QString::number(20 + minute);
        // The row's kept connection goes: the next one is new.
        ReleasePeriodicRow(ctx);
        Log_Temperature(ctx);
        testrows::settle(ctx);
        EXPECT_FALSE(RowsKept(ctx)) << "minute " << minute << ":\n" << log();
    }
    EXPECT_GE(forwarder->taken(), 4);
    EXPECT_EQ(rows(QStringLiteral("SELECT \"Outside\" FROM \"Temperature\"")).size(), 4) << log();
    EXPECT_EQ(logCount("answer"), 0) << log();
    EXPECT_FALSE(ctx.core.DatabaseOutage.down);
}

INSTANTIATE_TEST_SUITE_P(Addresses, SlowAccept, testing::Values(Address::Tcp), addressName);

namespace {

// A server that answered and then hangs (reached through a relay that stops
// passing bytes), met by a session that needs a new connection, or by one
// that takes the connection an earlier session left in the pool.
enum class Meets { NewConnection, PooledConnection };

struct HangCase
{
    const char *name;
    Meets meets;
    // What the session that meets the silence fails with.
    QString code;
    // The pool waits as the program's does, serving the event loop.
    bool programsWait = false;
};

class HangAfterAnswers : public testing::TestWithParam<HangCase>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server));
        if (IsSkipped())
            return;
        relay = std::make_unique<Forwarder>(0, server->socketPath());
        ASSERT_TRUE(relay->listening());
        spec = dbaccess::ConnectionSpec::postgres(QStringLiteral("postgres@127.0.0.1:%1").arg(relay->port()),
                                                  QStringLiteral("postgres"));
        spec.answerDeadlineMs = 2000;
        spec.pool = &pool;
        // Every new connection asks the server first, however soon.
        pool.setFreshAnswer(0);
        // A question out to the hung server outlasts the test.
        pool.setTimes(600000, 50, 30000);
        if (GetParam().programsWait) {
            InstallDatabaseCallWait(ctx, pool);
            QObject::connect(&tick, &QTimer::timeout, [this] {
                if (ctx.core.DatabaseCallsWaiting > 0)
                    ++turnsWhileWaiting;
            });
            tick.start(10);
        }
        ASSERT_TRUE(testdb::awaitServer(pool, spec));
    }

    PluginContext ctx;
    std::unique_ptr<PrivatePostgres> server;
    std::unique_ptr<Forwarder> relay;
    dbaccess::ConnectionPool pool;
    dbaccess::ConnectionSpec spec;
    QTimer tick;
    int turnsWhileWaiting = 0;
};

} // namespace

// The call comes back failed as a server that does not answer (before, a
// new connection waited out libpq's connect time-out on the loop, and a
// statement on a pooled one waited for as long as the silence lasted);
// nothing goes back to the pool, every later session fails at once, and
// once the server answers a question a session works again.
TEST_P(HangAfterAnswers, TheCallFailsAsNotAnsweringAndSessionsWorkOnceItAnswers)
{
    const HangCase &c = GetParam();
    if (c.meets == Meets::PooledConnection) {
        dbaccess::Session earlier(spec);
        earlier.scalar(QStringLiteral("SELECT 1"));
    }
    ASSERT_EQ(pool.idleCount(), c.meets == Meets::PooledConnection ? 1 : 0);
    relay->stall();
    turnsWhileWaiting = 0;
    try {
        dbaccess::Session s(spec);
        s.scalar(QStringLiteral("SELECT 1"));
        ADD_FAILURE() << "a hung server answered";
    } catch (const platform::DatabaseError &e) {
        EXPECT_EQ(e.nativeCode(), c.code) << e.what();
        EXPECT_TRUE(dbaccess::isUnavailable(dbaccess::Provider::PostgreSQL, e)) << e.what();
    }
    // The question to the server that went silent was waited for while the
    // loop turned (before, it was waited for on the loop, up to the answer
    // deadline).
    if (c.programsWait) {
        EXPECT_GT(turnsWhileWaiting, 0);
    }
    EXPECT_EQ(pool.idleCount(), 0);
    EXPECT_FALSE(pool.answers(spec));
    // The next session fails at once: the question to the server is out.
    EXPECT_THROW(dbaccess::Session{spec}, platform::DatabaseError);

    relay->resume();
    ASSERT_TRUE(runUntil([&] {
        try {
            dbaccess::Session s(spec);
            return s.scalar(QStringLiteral("SELECT 1"))->toInt() == 1;
        } catch (const platform::DatabaseError &) {
            return false;
        }
    }));
}

INSTANTIATE_TEST_SUITE_P(Meetings, HangAfterAnswers,
                         testing::Values(HangCase{"NewConnection", Meets::NewConnection, QStringLiteral("08001")},
                                         HangCase{"PooledConnection", Meets::PooledConnection,
                                                  QStringLiteral("08006")},
                                         HangCase{"NewConnectionInTheProgramsWait", Meets::NewConnection,
                                                  QStringLiteral("08001"), true},
                                         HangCase{"PooledConnectionInTheProgramsWait", Meets::PooledConnection,
                                                  QStringLiteral("08006"), true}),
                         [](const testing::TestParamInfo<HangCase> &info) { return std::string(info.param.name); });
