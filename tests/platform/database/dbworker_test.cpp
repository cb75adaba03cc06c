// The server connections of a pool live on their own threads: each call
// is handed over and waited for in the pool's call wait. The caller's
// thread is free while the server works (the wait is what it does then),
// the rows of a long read reach the sink on the caller's thread in bounded
// batches, and a sink that stops the read leaves the session usable. A call
// made from the event loop while another is waited for (a timer inside a
// long read's wait) runs beside it, never behind it.
#include "platform/database/connectionpool.h"
#include "platform/database/session.h"
#include "platform/database/workercall.h"
#include "support/privatepostgres.h"
#include "support/testdatabase.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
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

// A wait that turns the event loop, as the program's does: timers fire
// inside it. It gives up at `giveUp`, so a call that can never be answered
// fails the test instead of holding it.
class LoopServingWait final : public dbaccess::CallWait
{
public:
    explicit LoopServingWait(const QDeadlineTimer &giveUp) : m_giveUp(giveUp) {}
    void wait() override
    {
        if (m_woken.exchange(false) || abandoned())
            return;
        QEventLoop loop;
        m_loop = &loop;
        QTimer::singleShot(int(std::max<qint64>(0, m_giveUp.remainingTime())), &loop, &QEventLoop::quit);
        loop.exec();
        m_loop = nullptr;
        m_woken = false;
    }
    void wake() override
    {
        m_woken = true;
        QMetaObject::invokeMethod(
            &m_owner,
            [this] {
                if (m_loop)
                    m_loop->quit();
            },
            Qt::QueuedConnection);
    }
    bool abandoned() const override { return m_giveUp.hasExpired(); }
    bool servesLoop() const override { return true; }

private:
    const QDeadlineTimer &m_giveUp;
    QObject m_owner;
    std::atomic<bool> m_woken = false;
    QEventLoop *m_loop = nullptr;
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

// Before, every connection of the pool lived on one worker thread: the
// timer's session queued behind the read, whose worker waited for its
// caller to take the next batch while the caller waited for the timer's
// call. Neither ever ended (both gave up at the test's bound instead).
TEST_F(DbWorker, ACallFromATimerInsideALongReadsWaitCompletesAndTheReadWithIt)
{
    const QDeadlineTimer giveUp(60000);
    pool.setCallWait([&giveUp] { return std::make_unique<LoopServingWait>(giveUp); });
    Session reader(spec);
    bool readOut = false;
    bool timerRan = false;
    bool ranInsideRead = false;
    std::optional<int> timerAnswer;
    QString timerError;
    QTimer::singleShot(0, [&] {
        timerRan = true;
        ranInsideRead = readOut;
        try {
            Session s(spec);
            timerAnswer = s.scalar(QStringLiteral("SELECT 11"))->toInt();
        } catch (const platform::DatabaseError &e) {
            timerError = e.description();
        }
    });
    qint64 n = 0;
    readOut = true;
    try {
        // Many of libpq's batches: the worker reads ahead until two wait.
        reader.queryRows(QStringLiteral("SELECT g FROM generate_series(1, 60000) g ORDER BY g"), {},
                         [&](const dbaccess::RowView &row) { n += row.integer(0) == n + 1 ? 1 : 0; });
    } catch (const platform::DatabaseError &e) {
        ADD_FAILURE() << "the read failed: " << e.description().toStdString();
    }
    readOut = false;
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(ranInsideRead);
    EXPECT_EQ(timerAnswer, 11) << timerError.toStdString();
    EXPECT_EQ(n, 60000);
    EXPECT_FALSE(giveUp.hasExpired());
}
