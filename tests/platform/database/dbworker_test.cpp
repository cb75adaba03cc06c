// The server connections of a pool live on its database worker: each call
// is handed over and waited for in the pool's call wait. The caller's
// thread is free while the server works (the wait is what it does then),
// the rows of a long read reach the sink on the caller's thread in bounded
// batches, and a sink that stops the read leaves the session usable.
#include "platform/database/connectionpool.h"
#include "platform/database/session.h"
#include "platform/database/workercall.h"
#include "support/privatepostgres.h"
#include "support/testdatabase.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

using dbaccess::Session;

namespace {

// A blocking wait that counts how often its caller was woken.
class CountingWait final : public dbaccess::CallWait
{
public:
    explicit CountingWait(std::atomic<int> &waits) : m_waits(waits) {}
    void wait() override
    {
        ++m_waits;
        m_inner.wait();
    }
    void wake() override { m_inner.wake(); }

private:
    std::atomic<int> &m_waits;
    dbaccess::BlockingCallWait m_inner;
};

class DbWorker : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server, QStringLiteral("worker")));
        if (IsSkipped())
            return;
        spec = dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("worker"));
        spec.pool = &pool;
        pool.setCallWait([this] { return std::make_unique<CountingWait>(waits); });
        ASSERT_TRUE(testdb::awaitServer(pool, spec));
    }

    std::atomic<int> waits = 0;
    std::unique_ptr<PrivatePostgres> server;
    dbaccess::ConnectionPool pool;
    dbaccess::ConnectionSpec spec;
};

} // namespace

// Before, the statement ran on the caller's thread: the hook was never
// asked to wait.
TEST_F(DbWorker, AStatementTheServerWorksOnIsWaitedForInThePoolsWait)
{
    Session s(spec);
    waits = 0;
    EXPECT_EQ(s.scalar(QStringLiteral("SELECT 7 FROM pg_sleep(0.3)"))->toInt(), 7);
    EXPECT_GT(waits.load(), 0);
}

TEST_F(DbWorker, ALongReadReachesTheSinkOnTheCallersThreadInOrder)
{
    Session s(spec);
    const QThread *caller = QThread::currentThread();
    qint64 n = 0;
    bool inOrder = true;
    bool onCaller = true;
    s.queryRows(QStringLiteral("SELECT g FROM generate_series(1, 30000) g ORDER BY g"), {},
                [&](const dbaccess::RowView &row) {
                    ++n;
                    inOrder = inOrder && row.integer(0) == n;
                    onCaller = onCaller && QThread::currentThread() == caller;
                });
    EXPECT_EQ(n, 30000);
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(onCaller);
}

TEST_F(DbWorker, ASinkThatStopsTheReadLeavesTheSessionUsable)
{
    Session s(spec);
    qint64 n = 0;
    EXPECT_THROW(s.queryRows(QStringLiteral("SELECT g FROM generate_series(1, 50000) g"), {},
                             [&](const dbaccess::RowView &) {
                                 if (++n == 100)
                                     throw std::runtime_error("enough");
                             }),
                 std::runtime_error);
    EXPECT_EQ(n, 100);
    EXPECT_EQ(s.scalar(QStringLiteral("SELECT 5"))->toInt(), 5);
}
