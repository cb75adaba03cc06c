// A statement given up on a busy server is cancelled with libpq's cancel
// request, however the server is reached: also where the server cannot be
// asked whether the statement is at work (it tracks no activity, so every
// backend shows `disabled`; it is at its connection limit, so the question's
// own connection is refused), or the client reaches it through a
// connection pooler (pgbouncer), whose backend numbers are its own. Such a
// server is busy, not silent: the call
// fails as cancelled (57014), the statement never commits behind the
// caller's back, and the connection is not cut. Before, the answer deadline
// judged such a server hung, shut the socket, and the statement ran on and
// committed while the caller kept its row to write again.
#include "platform/database/answerdeadline.h"
#include "platform/database/cancelrequest.h"
#include "platform/database/connectionpool.h"
#include "platform/database/errorkind.h"
#include "platform/database/session.h"
#include "support/cancelrelay.h"
#include "support/privatepostgres.h"
#include "support/testdatabase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <ctime>
#include <cerrno>
#include <libpq-fe.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <vector>

using dbaccess::Patience;
using dbaccess::Session;
using Provider = dbaccess::Provider;

namespace {

// What keeps the server from being asked about the call.
enum class Blind { TrackActivitiesOff, ConnectionLimit, Pooler };

// pgbouncer in front of a private server, on a socket folder and port of
// its own, each client on a server connection of its own (session
// pooling), run as the server's user where the test runs as root.
class PrivatePooler
{
public:
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("pgbouncer"), {"/usr/sbin", "/usr/bin"}); }

    // Empty on success, else why not.
    QString start(const PrivatePostgres &server, const QString &database, const QString &user)
    {
        if (!m_dir.isValid())
            return QStringLiteral("no folder");
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            m_port = probe.serverPort();
        }
        const QString serverDir = server.source().section(QLatin1Char('@'), 1).section(QLatin1Char(':'), 0, 0);
        const QString serverPort = server.source().section(QLatin1Char(':'), -1);
        QFile users(m_dir.filePath(QStringLiteral("users.txt")));
        if (!users.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the users file");
        users.write(QStringLiteral("\"%1\" \"\"\n\"postgres\" \"\"\n").arg(user).toUtf8());
        users.close();
        QFile ini(m_dir.filePath(QStringLiteral("pgbouncer.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the ini file");
        ini.write(QStringLiteral("[databases]\n%1 = host=%2 port=%3 dbname=%1\n"
                                 "[pgbouncer]\nlisten_addr =\nunix_socket_dir = %4\nlisten_port = %5\n"
                                 "auth_type = trust\nauth_file = %4/users.txt\npool_mode = session\n"
                                 "ignore_startup_parameters = options,extra_float_digits\n"
                                 "logfile = %4/pgbouncer.log\npidfile = %4/pgbouncer.pid\n")
                      .arg(database, serverDir, serverPort, m_dir.path())
                      .arg(m_port)
                      .toUtf8());
        ini.close();
        QStringList args{program(), ini.fileName()};
        if (geteuid() == 0) {
            // pgbouncer will not run as root.
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("postgres"), m_dir.path()});
            args = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"),
                               QStringLiteral("--")}
                   + args;
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(args.takeFirst(), args);
        if (!m_process.waitForStarted(30000))
            return QStringLiteral("pgbouncer did not start");
        QDeadlineTimer deadline(60000);
        while (!QFile::exists(socketPath())) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return QStringLiteral("pgbouncer did not listen: ") + QString::fromLocal8Bit(m_process.readAll());
            m_process.waitForReadyRead(50);
        }
        return QString();
    }
    ~PrivatePooler()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(30000))
                m_process.kill();
            m_process.waitForFinished(30000);
        }
    }
    // "user@socketfolder:port" of the pooler.
    QString source(const QString &user) const { return QStringLiteral("%1@%2:%3").arg(user, m_dir.path()).arg(m_port); }

private:
    QString socketPath() const { return QStringLiteral("%1/.s.PGSQL.%2").arg(m_dir.path()).arg(m_port); }

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QProcess m_process;
};

struct CancelCase
{
    const char *name;
    Blind blind;
    Patience patience;
};

// A role that is no superuser: the slots kept for superusers are not its.
constexpr const char *PlainRole = "vorlanta_plain";

class CancelledStatement : public testing::TestWithParam<CancelCase>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server, QStringLiteral("cancel")));
        if (IsSkipped())
            return;
        admin("CREATE TABLE held (x integer)");
        // Six seconds of work on each insert: longer than the deadline and
        // the cancel's grace together, so a statement that is not cancelled
        // is still running when its connection would be cut.
        admin("CREATE FUNCTION hold() RETURNS trigger LANGUAGE plpgsql AS "
              "$$ BEGIN PERFORM pg_sleep(6); RETURN NEW; END $$");
        admin("CREATE TRIGGER held_insert BEFORE INSERT ON held FOR EACH ROW EXECUTE FUNCTION hold()");
        admin("CREATE ROLE vorlanta_plain LOGIN");
        admin("GRANT SELECT, INSERT ON held TO vorlanta_plain");
        spec = dbaccess::ConnectionSpec::postgres(
            QStringLiteral("%1@%2").arg(QLatin1String(PlainRole), server->source().section(QLatin1Char('@'), 1)),
            QStringLiteral("cancel"));
        spec.answerDeadlineMs = 1000;
        spec.pool = &pool;
    }

    void TearDown() override
    {
        for (PGconn *c : fillers)
            PQfinish(c);
    }

    dbaccess::ConnectionSpec adminSpec() const
    {
        return dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("cancel"));
    }
    void admin(const char *sql)
    {
        Session s(adminSpec());
        s.exec(QString::fromLatin1(sql));
    }

    // The server tracks no activity from now on: new backends show
    // `disabled` in pg_stat_activity.
    void stopTracking()
    {
        admin("ALTER SYSTEM SET track_activities = off");
        admin("SELECT pg_reload_conf()");
        QDeadlineTimer deadline(60000);
        for (;;) {
            Session s(adminSpec());
            if (s.scalar(QStringLiteral("SHOW track_activities"))->toString() == QLatin1String("off"))
                return;
            ASSERT_FALSE(deadline.hasExpired()) << "the server did not take the setting";
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }

    // Fills the ordinary connection slots until the plain role is refused
    // (53300): only the superusers' slots are left.
    void fillSlots()
    {
        const QByteArray info = QStringLiteral("host=%1 port=%2 dbname=cancel user=%3")
                                    .arg(server->source().section(QLatin1Char('@'), 1).section(QLatin1Char(':'), 0, 0))
                                    .arg(server->source().section(QLatin1Char(':'), -1))
                                    .arg(QLatin1String(PlainRole))
                                    .toUtf8();
        for (int i = 0; i < 40; ++i) {
            PGconn *c = PQconnectdb(info.constData());
            if (PQstatus(c) != CONNECTION_OK) {
                const QString why = QString::fromLocal8Bit(PQerrorMessage(c));
                PQfinish(c);
                ASSERT_TRUE(why.contains(QLatin1String("reserved")) || why.contains(QLatin1String("too many")))
                    << why.toStdString();
                return;
            }
            fillers.push_back(c);
        }
        FAIL() << "the server took every connection";
    }

    // The held insert's transaction has ended (a cancelled one ends at
    // once, one that ran on ends with its commit): its lock is waited for.
    qint64 rowsOnceSettled()
    {
        Session s(adminSpec());
        s.begin();
        s.exec(QStringLiteral("SET LOCAL lock_timeout = '60s'"));
        s.exec(QStringLiteral("LOCK TABLE held IN ACCESS EXCLUSIVE MODE"));
        const qint64 n = s.scalar(QStringLiteral("SELECT count(*) FROM held"))->toLongLong();
        s.commit();
        return n;
    }

    std::unique_ptr<PrivatePostgres> server;
    dbaccess::ConnectionPool pool;
    dbaccess::ConnectionSpec spec;
    std::vector<PGconn *> fillers;
    std::unique_ptr<PrivatePooler> pooler;
};

} // namespace

TEST_P(CancelledStatement, ABusyInsertIsCancelledOnTheServerNotCut)
{
    const CancelCase &c = GetParam();
    if (c.blind == Blind::ConnectionLimit) {
        // A limit the test can fill; the server is restarted to take it.
        admin("ALTER SYSTEM SET max_connections = 20");
        ASSERT_TRUE(server->stop()) << server->error().toStdString();
        ASSERT_TRUE(server->start()) << server->error().toStdString();
    } else if (c.blind == Blind::TrackActivitiesOff) {
        ASSERT_NO_FATAL_FAILURE(stopTracking());
    } else {
        if (PrivatePooler::program().isEmpty())
            GTEST_SKIP() << "pgbouncer is not installed";
        pooler = std::make_unique<PrivatePooler>();
        const QString why = pooler->start(*server, QStringLiteral("cancel"), QLatin1String(PlainRole));
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        const dbaccess::ConnectionSpec direct = spec;
        spec = dbaccess::ConnectionSpec::postgres(pooler->source(QLatin1String(PlainRole)), QStringLiteral("cancel"));
        spec.answerDeadlineMs = direct.answerDeadlineMs;
        spec.pool = &pool;
    }
    ASSERT_TRUE(testdb::awaitServer(pool, spec));
    {
        const dbaccess::ServerPatience patience(pool, c.patience);
        Session s(spec);
        if (c.blind == Blind::ConnectionLimit) {
            ASSERT_NO_FATAL_FAILURE(fillSlots());
        }
        try {
            s.exec(QStringLiteral("INSERT INTO held (x) VALUES (1)"));
            ADD_FAILURE() << "the insert was waited for to its end";
        } catch (const platform::DatabaseError &e) {
            EXPECT_EQ(e.nativeCode(), QLatin1String(dbaccess::BusyCancelled)) << e.what();
            EXPECT_TRUE(dbaccess::isBusy(Provider::PostgreSQL, e)) << e.what();
            EXPECT_FALSE(dbaccess::mayHaveLanded(Provider::PostgreSQL, e)) << e.what();
        }
        // The server answered: it is not taken for a silent one.
        EXPECT_TRUE(pool.answers(spec));
        if (c.blind == Blind::ConnectionLimit) {
            // A new connection refused for having too many is an answer
            // too: busy, not an outage.
            try {
                Session another(spec);
                ADD_FAILURE() << "a connection past the limit was made";
            } catch (const platform::DatabaseError &e) {
                EXPECT_EQ(e.nativeCode(), QLatin1String("53300")) << e.what();
                EXPECT_TRUE(dbaccess::isBusy(Provider::PostgreSQL, e)) << e.what();
            }
        }
    }
    for (PGconn *f : fillers)
        PQfinish(f);
    fillers.clear();
    // Cancelled, it never commits.
    EXPECT_EQ(rowsOnceSettled(), 0);
    admin("ALTER SYSTEM RESET ALL");
}

INSTANTIATE_TEST_SUITE_P(
    Blind, CancelledStatement,
    testing::Values(CancelCase{"TrackActivitiesOffRoutineRow", Blind::TrackActivitiesOff, Patience::Routine},
                    CancelCase{"TrackActivitiesOffUserWork", Blind::TrackActivitiesOff, Patience::UserWork},
                    CancelCase{"ConnectionLimitRoutineRow", Blind::ConnectionLimit, Patience::Routine},
                    CancelCase{"ConnectionLimitUserWork", Blind::ConnectionLimit, Patience::UserWork},
                    CancelCase{"PoolerRoutineRow", Blind::Pooler, Patience::Routine},
                    CancelCase{"PoolerUserWork", Blind::Pooler, Patience::UserWork}),
    [](const testing::TestParamInfo<CancelCase> &info) { return std::string(info.param.name); });

// A session whose connection was lost under one statement (ended by the
// server here, cut after a silence in the field) fails its next statement
// with a reason, as a connection error. The driver gives none of its own
// for a connection it no longer holds open: the statement's line said
// nothing but its name.
TEST(LostConnection, TheNextStatementOnTheSessionSaysWhyItFailed)
{
    std::unique_ptr<PrivatePostgres> server;
    ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server, QStringLiteral("lost")));
    if (testing::Test::IsSkipped())
        return;
    const auto spec = dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("lost"));
    Session s(spec);
    const qint64 pid = s.scalar(QStringLiteral("SELECT pg_backend_pid()"))->toLongLong();
    {
        Session admin(spec);
        admin.exec(QStringLiteral("SELECT pg_terminate_backend(%1, 30000)").arg(pid));
    }
    EXPECT_THROW(s.scalar(QStringLiteral("SELECT 1")), platform::DatabaseError);
    for (const char *sql : {"SELECT 2", "INSERT INTO nowhere VALUES (1)"}) {
        try {
            s.exec(QString::fromLatin1(sql));
            ADD_FAILURE() << sql << " ran on a lost connection";
        } catch (const platform::DatabaseError &e) {
            EXPECT_FALSE(e.description().isEmpty()) << sql;
            EXPECT_TRUE(dbaccess::isUnavailable(Provider::PostgreSQL, e)) << sql << ": " << e.what();
        }
    }
}

namespace {

// A private server reached through a CancelRelay, with a 1 s answer
// deadline: a call the server is still at work on after it is given up and
// its statement's cancel request goes through the relay.
class CancelThroughRelay : public testing::Test
{
protected:
    void startRelay(CancelRelay::Cancels cancels, std::function<void()> onCancel = {})
    {
        ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server));
        if (IsSkipped())
            return;
        relay = std::make_unique<CancelRelay>(server->socketPath(), cancels, std::move(onCancel));
        ASSERT_TRUE(relay->listening());
        spec = dbaccess::ConnectionSpec::postgres(QStringLiteral("postgres@127.0.0.1:%1").arg(relay->port()),
                                                  QStringLiteral("postgres"));
        spec.answerDeadlineMs = 1000;
        spec.pool = &pool;
        ASSERT_TRUE(testdb::awaitServer(pool, spec));
    }

    std::unique_ptr<PrivatePostgres> server;
    std::unique_ptr<CancelRelay> relay;
    dbaccess::ConnectionPool pool;
    dbaccess::ConnectionSpec spec;
};

} // namespace

// A cancel request whose peer takes the connection and never answers (a
// hung server, a silent relay) is given up at the end of the grace, and
// nothing of it is left waiting: before, libpq's sender waited for the
// answer with no limit, on a thread of its own that never ended (one more
// at every outage).
TEST_F(CancelThroughRelay, ACancelNobodyAnswersEndsWithItsDeadline)
{
    ASSERT_NO_FATAL_FAILURE(startRelay(CancelRelay::Cancels::NeverAnswered));
    if (IsSkipped())
        return;
    {
        Session s(spec);
        try {
            s.scalar(QStringLiteral("SELECT pg_sleep(60)"));
            ADD_FAILURE() << "the statement was waited for to its end";
        } catch (const platform::DatabaseError &e) {
            // Nothing came back within the grace: the connection was cut.
            EXPECT_TRUE(dbaccess::isUnavailable(Provider::PostgreSQL, e)) << e.what();
        }
    }
    ASSERT_EQ(relay->cancels(), 1);
    EXPECT_TRUE(relay->waitForCancelsClosed(60000))
        << "the cancel request's sender still waits for an answer";
}

// A cancel request the server serves only after the grace (a stalled
// postmaster, a relay that holds it) never meets the next statement: the
// connection it was sent for takes no other statement, and the session's
// next one runs on a new connection. Before, the late request cancelled
// whatever the connection ran then.
TEST_F(CancelThroughRelay, ACancelServedAfterTheGraceLeavesTheNextStatementAlone)
{
    // The first statement waits on a lock of another client's, let go as
    // soon as its cancel request came (and is held): it answers within the
    // grace, the request still out.
    PGconn *holder = nullptr;
    const auto closeHolder = qScopeGuard([&holder] { PQfinish(holder); });
    ASSERT_NO_FATAL_FAILURE(startRelay(CancelRelay::Cancels::HeldUntilNextStep, [&holder] {
        PQclear(PQexec(holder, "SELECT pg_advisory_unlock(1)"));
    }));
    if (IsSkipped())
        return;
    const QByteArray info = QStringLiteral("host=%1 port=%2 dbname=postgres user=postgres")
                                .arg(server->source().section(QLatin1Char('@'), 1).section(QLatin1Char(':'), 0, 0))
                                .arg(server->source().section(QLatin1Char(':'), -1))
                                .toUtf8();
    holder = PQconnectdb(info.constData());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK) << PQerrorMessage(holder);
    PQclear(PQexec(holder, "SELECT pg_advisory_lock(1)"));

    Session s(spec);
    s.exec(QStringLiteral("SET lock_timeout = 0"));
    EXPECT_EQ(s.scalar(QStringLiteral("SELECT 7 FROM pg_advisory_xact_lock(1)"))->toInt(), 7);
    ASSERT_EQ(relay->cancels(), 1) << "the first statement was not given up";
    EXPECT_EQ(relay->cancelsPassed(), 0);
    {
        // Its own patience keeps it from our own deadline's cancel.
        const dbaccess::ServerPatience patience(pool, Patience::UserWork);
        try {
            EXPECT_EQ(s.scalar(QStringLiteral("SELECT 8 FROM pg_sleep(4)"))->toInt(), 8);
        } catch (const platform::DatabaseError &e) {
            ADD_FAILURE() << "the next statement failed: " << e.nativeCode().toStdString() << " " << e.what();
        }
    }
    // The late request did reach the server meanwhile.
    EXPECT_EQ(relay->cancelsPassed(), 1);
}

namespace {

// The children of this process, as /proc lists them: each with its state
// ('Z': a zombie, never reaped).
std::vector<std::pair<int, char>> childrenOfThisProcess()
{
    std::vector<std::pair<int, char>> found;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest.at(1) == self.toLatin1())
            found.emplace_back(pid.toInt(), rest.at(0).at(0));
    }
    return found;
}

// A step of the request that fails.
enum class Failing { None, Fork, Thread, Descriptors };
// Where the request goes.
enum class Peer { Silent, Closed };

struct FailureCase
{
    const char *name;
    Failing failing;
    Peer peer;
    // What its one line says.
    const char *reason;
};

// A request sent on a connection made through a relay that never answers
// cancels (or one closed since), with one step of the system failing.
class CancelFailure : public testing::TestWithParam<FailureCase>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server));
        if (IsSkipped())
            return;
        relay = std::make_unique<CancelRelay>(server->socketPath(), CancelRelay::Cancels::NeverAnswered);
        ASSERT_TRUE(relay->listening());
        const QByteArray info =
            QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=postgres").arg(relay->port()).toUtf8();
        conn = PQconnectdb(info.constData());
        ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
        children->setReport([this](const QString &line) {
            std::lock_guard lock(linesMutex);
            lines << line;
        });
    }
    void TearDown() override { PQfinish(conn); }

    dbaccess::CancelSystem system() const
    {
        dbaccess::CancelSystem s = dbaccess::CancelSystem::real();
        switch (GetParam().failing) {
        case Failing::Fork:
            s.fork = [this] {
                ++forks;
                errno = EAGAIN;
                return pid_t(-1);
            };
            break;
        case Failing::Thread:
            s.fork = [this, real = s.fork] {
                ++forks;
                return real();
            };
            s.startThread = [](std::function<void()>) {
                errno = EAGAIN;
                return false;
            };
            break;
        case Failing::Descriptors:
            s.closeInherited = [](int) {
                errno = EBADF;
                return -1;
            };
            break;
        case Failing::None:
            break;
        }
        return s;
    }

    QStringList told()
    {
        std::lock_guard lock(linesMutex);
        return lines;
    }

    std::unique_ptr<PrivatePostgres> server;
    std::unique_ptr<CancelRelay> relay;
    PGconn *conn = nullptr;
    std::shared_ptr<dbaccess::CancelChildren> children = std::make_shared<dbaccess::CancelChildren>();
    std::mutex linesMutex;
    QStringList lines;
    mutable std::atomic<int> forks{0};
};

} // namespace

// A cancel request that does not reach its server is told once, with its
// reason, and ends cleanly whichever step failed: no abort, no child left
// unreaped or running. Before, why a request failed was never told, and a
// thread that could not start after the fork aborted the program and left
// the child unreaped.
TEST_P(CancelFailure, IsToldOnceWithItsReasonAndLeavesNoChild)
{
    const FailureCase &c = GetParam();
    if (c.peer == Peer::Closed)
        relay.reset();
    {
        dbaccess::CancelRequest request(conn, children, system());
        ASSERT_TRUE(request.valid());
        const long long sent = dbaccess::MonotonicNowNs();
        request.send(sent + 1000000000LL);
        // Over by its deadline; waited for well past it.
        request.waitSent(sent + 60000000000LL);
        EXPECT_FALSE(request.delivered());
        EXPECT_TRUE(request.failure().contains(QLatin1String(c.reason))) << request.failure().toStdString();
    }
    const QStringList once = told();
    ASSERT_EQ(once.size(), 1) << once.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(once.first().startsWith(QStringLiteral("Cancel request to 127.0.0.1:"))) << once.first().toStdString();
    EXPECT_TRUE(once.first().contains(QLatin1String(c.reason))) << once.first().toStdString();
    if (c.failing == Failing::Thread) {
        EXPECT_EQ(forks.load(), 0) << "a child was forked with no thread to reap it";
    }
    EXPECT_EQ(children->count(), 0);
    EXPECT_TRUE(childrenOfThisProcess().empty()) << childrenOfThisProcess().size() << " children left";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CancelFailure,
    testing::Values(FailureCase{"NoAnswer", Failing::None, Peer::Silent, "no answer within 1.0 s"},
                    FailureCase{"Refused", Failing::None, Peer::Closed, "refused: "},
                    FailureCase{"ForkFails", Failing::Fork, Peer::Silent, "its process could not be started: "},
                    FailureCase{"ThreadFails", Failing::Thread, Peer::Silent, "its thread could not be started: "},
                    FailureCase{"DescriptorsNotClosed", Failing::Descriptors, Peer::Silent,
                                "its process could not close the service's descriptors: "}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

namespace {

// The connection info of the private server's postgres database, over its
// Unix socket.
QByteArray overSocket(const PrivatePostgres &server)
{
    return QStringLiteral("host=%1 port=%2 dbname=postgres user=postgres")
        .arg(QFileInfo(server.socketPath()).path(), server.socketPath().section(QLatin1Char('.'), -1))
        .toUtf8();
}

} // namespace

// A cancel request whose own steps are slow (on a loaded machine its
// thread's start and the fork took longer than its whole deadline; here the
// fork is made that slow) still gives its server the time it was to have:
// the request reaches the server and the statement ends, cancelled. Before,
// the deadline counted from the send, so the request was given up as soon
// as its process was forked, "no answer" was told of a server that was
// never asked, and its connection was cut as a silent one.
TEST(CancelOwnSteps, ASlowStartIsNoTimeOfTheServers)
{
    std::unique_ptr<PrivatePostgres> server;
    ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server));
    if (testing::Test::IsSkipped())
        return;
    PGconn *conn = PQconnectdb(overSocket(*server).constData());
    const auto finish = qScopeGuard([conn] { PQfinish(conn); });
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    ASSERT_EQ(PQsendQuery(conn, "SELECT pg_sleep(60)"), 1) << PQerrorMessage(conn);

    constexpr long long DeadlineNs = 1000000000LL;
    std::atomic<long long> deadline{0};
    std::atomic<long long> forked{0};
    dbaccess::CancelSystem slow = dbaccess::CancelSystem::real();
    // The loaded machine: the fork returns only once the request's whole
    // deadline has passed (waited for on the clock the deadline is set on).
    slow.fork = [real = slow.fork, &deadline, &forked] {
        const long long until = deadline.load() + 1;
        const timespec at{time_t(until / 1000000000LL), long(until % 1000000000LL)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        forked = dbaccess::MonotonicNowNs();
        return real();
    };
    dbaccess::CancelRequest request(conn, std::make_shared<dbaccess::CancelChildren>(), slow);
    ASSERT_TRUE(request.valid());
    const long long sent = dbaccess::MonotonicNowNs();
    deadline = sent + DeadlineNs;
    request.send(deadline);
    EXPECT_TRUE(request.waitSent(sent + 60000000000LL)) << request.failure().toStdString();
    EXPECT_GT(forked.load(), deadline.load()) << "the fork came back within the deadline";
    EXPECT_TRUE(request.delivered()) << request.failure().toStdString();
    EXPECT_GT(request.ownStepsNs(), 0);
    // The statement ended, cancelled, on a connection still whole.
    PGresult *r = PQgetResult(conn);
    ASSERT_NE(r, nullptr);
    const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    EXPECT_STREQ(state ? state : "", dbaccess::BusyCancelled);
    PQclear(r);
    while ((r = PQgetResult(conn)))
        PQclear(r);
    EXPECT_EQ(PQstatus(conn), CONNECTION_OK);
}

// A call whose answer came whole at once, while its own thread came back
// for it only after the deadline and the grace had passed (a loaded
// machine; here the thread waits until the watcher has shut the call's
// socket down): the server answered, so the call is not cut as a silent
// server's, and its connection, shut down, is retired. Before, the call
// was told as cut, and its server as one that did not answer.
TEST(LateCaller, AnAnswerThatCameWholeBeforeTheCutIsNoSilence)
{
    std::unique_ptr<PrivatePostgres> server;
    ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server));
    if (testing::Test::IsSkipped())
        return;
    PGconn *conn = PQconnectdb(overSocket(*server).constData());
    const auto finish = qScopeGuard([conn] { PQfinish(conn); });
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);

    bool shutDown = false;
    bool cut = true;
    bool retired = false;
    {
        const dbaccess::AnswerDeadline wait(conn, 200);
        PGresult *r = PQexec(conn, "SELECT 1");
        ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(conn);
        PQclear(r);
        // The thread is late: it comes back once the watcher has given the
        // call up and, at the end of the grace, shut its socket down.
        const QDeadlineTimer until(60000);
        while (!shutDown && !until.hasExpired()) {
            pollfd p{PQsocket(conn), POLLRDHUP, 0};
            shutDown = ::poll(&p, 1, 50) > 0 && (p.revents & (POLLRDHUP | POLLHUP));
        }
        cut = wait.cut();
        retired = wait.retired();
    }
    ASSERT_TRUE(shutDown) << "the watcher never shut the call's socket down";
    EXPECT_FALSE(cut) << "a server that answered at once was told as silent";
    EXPECT_TRUE(retired) << "the shut connection was not retired";
}

// The pool's end kills and reaps the cancel requests' children still out
// (a request given up at the stop, its peer silent), and a request sent
// after it has none left running: nothing of a request outlives the pool.
// Before, the child lived on until its peer answered, after the service
// had ended.
TEST_F(CancelThroughRelay, ThePoolsEndEndsTheChildrenStillOut)
{
    ASSERT_NO_FATAL_FAILURE(startRelay(CancelRelay::Cancels::NeverAnswered));
    if (IsSkipped())
        return;
    const QByteArray info = QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=postgres").arg(relay->port()).toUtf8();
    PGconn *conn = PQconnectdb(info.constData());
    const auto finish = qScopeGuard([conn] { PQfinish(conn); });
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    const std::shared_ptr<dbaccess::CancelChildren> children = pool.cancelChildren();
    dbaccess::CancelRequest request(conn, children);
    request.send(dbaccess::MonotonicNowNs() + 600000000000LL);
    QDeadlineTimer came(60000);
    while (relay->cancels() < 1 && !came.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(relay->cancels(), 1) << "the request never came";
    ASSERT_EQ(children->count(), 1);
    children->endAll();
    EXPECT_EQ(children->count(), 0);
    EXPECT_TRUE(childrenOfThisProcess().empty());
    EXPECT_TRUE(relay->waitForCancelsClosed(60000)) << "the child still holds the request's connection";
    // Its thread ends with it, telling nothing: the service stops.
    request.waitSent(dbaccess::MonotonicNowNs() + 60000000000LL);
    EXPECT_TRUE(request.failure().isEmpty()) << request.failure().toStdString();

    dbaccess::CancelRequest later(conn, children);
    later.send(dbaccess::MonotonicNowNs() + 600000000000LL);
    later.waitSent(dbaccess::MonotonicNowNs() + 60000000000LL);
    EXPECT_FALSE(later.delivered());
    EXPECT_TRUE(childrenOfThisProcess().empty());
}
