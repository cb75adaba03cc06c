// After a burst of sessions (a page of many charts, eight clients at once)
// a pool's idle connections come back down, with their threads, to what
// steady work uses: the connection given back last is taken first, so the
// rest of the burst stays idle and is pruned. Before, the oldest was taken
// first: steady work took each of them in turn, none was ever idle for the
// pruning time, and the service kept them and their threads to its stop.
#include "platform/database/connectionpool.h"
#include "platform/database/session.h"
#include "support/privatepostgres.h"
#include "support/testdatabase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <vector>

using dbaccess::Session;

namespace {

int threadsOfThisProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

bool turnUntil(const std::function<bool()> &done, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

TEST(IdleConnections, AfterABurstSteadyWorkKeepsOnlyWhatItUses)
{
    std::unique_ptr<PrivatePostgres> server;
    ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server, QStringLiteral("idle")));
    if (testing::Test::IsSkipped())
        return;
    dbaccess::ConnectionPool pool;
    // The pool's idle times on a clock of the test's.
    auto nowMs = std::make_shared<std::atomic<qint64>>(0);
    pool.idle()->setClock([nowMs] { return nowMs->load(); });
    auto spec = dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("idle"));
    spec.pool = &pool;
    ASSERT_TRUE(testdb::awaitServer(pool, spec));
    // The server's connections to the database, the question's own aside.
    const auto connections = [&] {
        Session admin(dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("postgres")));
        return admin
            .scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = 'idle'"))
            ->toInt();
    };
    // Steady work: one session at a time, each a second after the last.
    const auto steady = [&](int seconds) {
        for (int i = 0; i < seconds; ++i) {
            *nowMs += 1000;
            Session s(spec);
            EXPECT_EQ(s.scalar(QStringLiteral("SELECT 1"))->toInt(), 1);
            pool.idle()->prune();
        }
    };
    steady(3);
    ASSERT_TRUE(turnUntil([&] { return connections() == 1; })) << connections();
    const int threadsBefore = threadsOfThisProcess();

    {
        std::vector<std::unique_ptr<Session>> burst;
        for (int i = 0; i < 8; ++i) {
            burst.push_back(std::make_unique<Session>(spec));
            EXPECT_EQ(burst.back()->scalar(QStringLiteral("SELECT 1"))->toInt(), 1);
        }
    }
    ASSERT_EQ(pool.idleCount(), 8);
    // A minute of steady work and pruning after it.
    steady(60);
    EXPECT_LE(pool.idleCount(), 2);
    EXPECT_TRUE(turnUntil([&] { return connections() <= 2; })) << connections() << " server connections";
    EXPECT_TRUE(turnUntil([&] { return threadsOfThisProcess() <= threadsBefore + 2; }))
        << threadsOfThisProcess() << " threads, " << threadsBefore << " before the burst";
}

namespace {

// The driver's warnings while it lives.
class DriverWarnings
{
public:
    DriverWarnings()
    {
        s_lines = &m_lines;
        m_before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            std::lock_guard lock(s_mutex);
            if (s_lines)
                s_lines->append(text);
        });
    }
    ~DriverWarnings()
    {
        qInstallMessageHandler(m_before);
        std::lock_guard lock(s_mutex);
        s_lines = nullptr;
    }
    QStringList lines() const
    {
        std::lock_guard lock(s_mutex);
        return m_lines;
    }

private:
    static inline std::mutex s_mutex;
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_before = nullptr;
};

} // namespace

// A statement that fails inside a transaction leaves the transaction
// failed, where the server frees no prepared statement: the driver's free
// of the failed statement's query then failed, said so on the standard
// error ("Unable to free statement: ... current transaction is aborted"),
// and left the statement on the connection, kept after the rollback and
// taken by the next session (one more at every such failure).
TEST(IdleConnections, AKeptConnectionHoldsNoStatementOfAFailedTransaction)
{
    std::unique_ptr<PrivatePostgres> server;
    ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server, QStringLiteral("kept")));
    if (testing::Test::IsSkipped())
        return;
    dbaccess::ConnectionPool pool;
    auto spec = dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("kept"));
    spec.pool = &pool;
    ASSERT_TRUE(testdb::awaitServer(pool, spec));
    const DriverWarnings warnings;
    for (int round = 0; round < 3; ++round) {
        Session s(spec);
        dbaccess::Transaction t(s);
        // Prepared, then failing as it runs.
        EXPECT_THROW(s.scalar(QStringLiteral("SELECT 1 / ?"), {0}), platform::DatabaseError);
        EXPECT_THROW(s.scalar(QStringLiteral("SELECT 2 / ?"), {1}), platform::DatabaseError);
    }
    ASSERT_EQ(pool.idleCount(), 1);
    Session next(spec);
    EXPECT_EQ(next.scalar(QStringLiteral("SELECT count(*) FROM pg_prepared_statements"))->toInt(), 0);
    EXPECT_TRUE(warnings.lines().filter(QStringLiteral("Unable to free")).isEmpty())
        << warnings.lines().join(QLatin1Char('\n')).toStdString();
}
