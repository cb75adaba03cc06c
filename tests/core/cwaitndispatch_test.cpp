/*
 * Tests the wait object twice over: first with a scripted clock and blocking step, so deadlines
 * can be checked to the millisecond without sleeping, then with the real event loop and a second
 * thread. Wait asks its blocker for the time left until the deadline passes or Cancel is called,
 * and then emits WaitEnded once.
 */
#include "core/cwaitndispatch.h"
#include "support/qtprint.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

// A wait on a fake clock. Each call of the blocking step takes the next
// scripted action: how far the clock moves and whether the step reports the
// wait's signal; without a script it sleeps the whole time asked.
class Waiting : public ::testing::Test
{
protected:
    struct Step
    {
        qint64 advance;
        std::function<void(CWaitNDispatch &)> inside = nullptr;
    };

    Waiting()
    {
        wait.setClock([this] { return clock; });
        // Stands in for the blocking step. It notes the milliseconds asked for, then either plays
        // the next scripted step or moves the clock by the full amount, which brings the wait to
        // its deadline.
        wait.setBlocker([this](CWaitNDispatch &w, qint64 ms) {
            asked.push_back(ms);
            EXPECT_TRUE(w.IsWaiting());
            if (steps.empty()) {
                clock += ms;
                return false;
            }
            // Copied and removed from the script before its callback runs, so the callback works
            // on a step that no longer depends on the vector.
            Step s = steps.front();
            steps.erase(steps.begin());
            clock += s.advance;
            if (s.inside)
                s.inside(w);
            return false;
        });
        QObject::connect(&wait, &CWaitNDispatch::WaitEnded, [this] { ++ended; });
    }

    CWaitNDispatch wait;
    qint64 clock = 1'000'000;
    std::vector<Step> steps;
    std::vector<qint64> asked;
    int ended = 0;
};

TEST_F(Waiting, ZeroReturnsAtOnceWithoutTheSignal)
{
    // A zero wait never reaches the blocker and emits no signal.
    wait.Wait(0);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(wait.IsWaiting());
}

TEST_F(Waiting, RunsToItsDeadlineAndEndsOnce)
{
    wait.Wait(1000);
    EXPECT_EQ(asked, std::vector<qint64>{1000});
    EXPECT_EQ(clock, 1'001'000);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(wait.IsWaiting());
}

TEST_F(Waiting, EarlyWakesRecomputeTheTimeLeft)
{
    // The deadline stays fixed while the clock moves: 1000 less 300 leaves 700, less 300 leaves
    // 400, and the last step of 500 passes the deadline by 100.
    steps = {{300}, {300}, {500}};
    wait.Wait(1000);
    EXPECT_EQ(asked, (std::vector<qint64>{1000, 700, 400}));
    EXPECT_EQ(ended, 1);
}

TEST_F(Waiting, CancelInsideTheWaitEndsIt)
{
    // The clock stops 100 ms in, and the single entry in asked shows that the wait did not block
    // again after the cancel.
    steps = {{100, [](CWaitNDispatch &w) { w.Cancel(); }}};
    wait.Wait(1000);
    EXPECT_EQ(asked, std::vector<qint64>{1000});
    EXPECT_EQ(clock, 1'000'100);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(wait.IsWaiting());
}

TEST_F(Waiting, ASecondWaitOnTheSameObjectFailsAndTheFirstGoesOn)
{
    bool thrown = false;
    // The nested call throws inside the blocker and is caught there, so the exception does not
    // unwind the outer wait.
    steps = {{200, [&](CWaitNDispatch &w) {
                  try {
                      w.Wait(50);
                  } catch (const CWaitNDispatchError &e) {
                      thrown = true;
                      EXPECT_EQ(e.number(), int(0x800403E9u));
                      EXPECT_EQ(e.source(), QStringLiteral("CWaitNDispatch"));
                      EXPECT_EQ(e.description(), QStringLiteral("This function is not reentrant. If you want to "
                                                                "wait for a second period use a new object"));
                  }
              }}};
    wait.Wait(1000);
    EXPECT_TRUE(thrown);
    // No 50 appears, so the refused call never blocked. The outer wait goes on with 1000 less 200.
    EXPECT_EQ(asked, (std::vector<qint64>{1000, 800}));
    EXPECT_EQ(ended, 1);
}

TEST_F(Waiting, CancelWhileIdleChangesNothingForTheNextWait)
{
    // A cancel with no wait running is not remembered: the next wait still asks for its full 500.
    wait.Cancel();
    EXPECT_FALSE(wait.IsWaiting());
    EXPECT_EQ(ended, 0);
    wait.Wait(500);
    EXPECT_EQ(asked, std::vector<qint64>{500});
    EXPECT_EQ(ended, 1);
}

// The real serving step: the time passes while timers and queued calls
// run, and code run inside the wait can end it.
TEST(WaitingForReal, ServesTheEventLoopForItsTime)
{
    CWaitNDispatch wait;
    int ended = 0;
    int ticks = 0;
    QObject::connect(&wait, &CWaitNDispatch::WaitEnded, [&] { ++ended; });
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // At 5 ms about a hundred ticks would fit into the wait. Asking for only three keeps the test
    // steady on a slow machine.
    ticker.start(5);
    QElapsedTimer t;
    t.start();
    wait.Wait(500);
    EXPECT_GE(t.elapsed(), 500);
    EXPECT_EQ(ended, 1);
    EXPECT_GE(ticks, 3) << "timers must fire during the wait";
}

TEST(WaitingForReal, ATimerInsideTheWaitCanCancelIt)
{
    CWaitNDispatch wait;
    // The limit checked below is far under the 60 seconds asked, so only the cancel can explain an
    // early return.
    QTimer::singleShot(20, &wait, [&] { wait.Cancel(); });
    QElapsedTimer t;
    t.start();
    wait.Wait(60'000);
    EXPECT_LT(t.elapsed(), 10'000);
    EXPECT_FALSE(wait.IsWaiting());
}

// Cancel is safe from another thread too.
TEST(WaitingForReal, CancelFromAnotherThreadEndsTheBlock)
{
    CWaitNDispatch wait;
    std::atomic<bool> done = false;
    std::thread canceller([&] {
        // Cancel is repeated because one that arrives before Wait has started is lost, and the
        // wait would then run its full minute.
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            wait.Cancel();
        }
    });
    QElapsedTimer t;
    t.start();
    wait.Wait(60'000);
    // Must be set before the join, since the thread loops until it sees the flag.
    done = true;
    canceller.join();
    EXPECT_LT(t.elapsed(), 30'000);
    EXPECT_FALSE(wait.IsWaiting());
}

} // namespace
