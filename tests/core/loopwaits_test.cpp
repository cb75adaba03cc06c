// Waits that serve the event loop and the work held until they return: held
// work never runs inside a wait, not even in the turn the outermost wait
// ends in, and a stop ends every wait at once.
#include "core/cwaitndispatch.h"
#include "core/loopwaits.h"
#include "core/plugincontext.h"
#include "platform/host/hosttestutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using hosttest::runUntil;

TEST(LoopWaits, WorkRunsAtOnceOutsideAndAfterTheOutermostWaitInside)
{
    PluginContext ctx;
    QStringList order;
    RunOutsideWaits(ctx, [&] { order << QStringLiteral("outside"); });
    EXPECT_EQ(order, QStringList{QStringLiteral("outside")});

    bool insideWhenRun = true;
    {
        const LoopWait outer(ctx, {});
        {
            const LoopWait inner(ctx, {});
            RunOutsideWaits(ctx, [&] {
                insideWhenRun = InsideLoopWait(ctx);
                order << QStringLiteral("held 1");
            });
        }
        RunOutsideWaits(ctx, [&] { order << QStringLiteral("held 2"); });
        QCoreApplication::processEvents();
        EXPECT_EQ(order.size(), 1) << "held work ran inside the outer wait";
    }
    // Not in the outermost wait's end either: the code below it is still on
    // the stack there.
    EXPECT_EQ(order.size(), 1);
    ASSERT_TRUE(runUntil([&] { return order.size() == 3; }, 60000));
    EXPECT_EQ(order, (QStringList{QStringLiteral("outside"), QStringLiteral("held 1"), QStringLiteral("held 2")}));
    EXPECT_FALSE(insideWhenRun);
}

// The poll's next call waits again before the held work's turn came: the
// work stays held until that wait ends too.
TEST(LoopWaits, AWaitStartedBeforeTheTurnKeepsTheWorkHeld)
{
    PluginContext ctx;
    int ran = 0;
    {
        const LoopWait first(ctx, {});
        RunOutsideWaits(ctx, [&] { ++ran; });
    }
    {
        const LoopWait second(ctx, {});
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, 0);
    }
    ASSERT_TRUE(runUntil([&] { return ran == 1; }, 60000));
}

TEST(LoopWaits, HeldWorkThatThrowsIsLoggedAndTheRestRuns)
{
    PluginContext ctx;
    int ran = 0;
    {
        const LoopWait wait(ctx, {});
        RunOutsideWaits(ctx, [] { throw std::runtime_error("broken"); });
        RunOutsideWaits(ctx, [&] { ++ran; });
    }
    EXPECT_TRUE(runUntil([&] { return ran == 1; }, 60000));
}

// A stop inside a wait ends it at once, and every later wait returns at
// once: nothing goes round until its deadline.
TEST(LoopWaits, AbandonEndsTheRunningWaitAndLaterOnesAtOnce)
{
    PluginContext ctx;
    CWaitNDispatch wait(ctx);
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(InsideLoopWait(ctx));
        AbandonWaits(ctx);
    });
    QElapsedTimer t;
    t.start();
    wait.Wait(60000);
    EXPECT_LT(t.elapsed(), 30000) << "the wait ran to its deadline";
    EXPECT_FALSE(InsideLoopWait(ctx));
    CWaitNDispatch later(ctx);
    t.restart();
    later.Wait(60000);
    EXPECT_LT(t.elapsed(), 30000);
}

// A pass's yield serves the loop counted in as a wait; after a stop it
// serves nothing, like every later wait, so the held stop runs once the
// pass has returned.
TEST(LoopWaits, AYieldIsAWaitAndServesNothingAfterAStop)
{
    PluginContext ctx;
    bool served = false, insideWhenServed = false;
    QTimer::singleShot(0, [&] {
        served = true;
        insideWhenServed = InsideLoopWait(ctx);
    });
    YieldToEventLoop(ctx);
    EXPECT_TRUE(served);
    EXPECT_TRUE(insideWhenServed);
    EXPECT_FALSE(InsideLoopWait(ctx));

    AbandonWaits(ctx);
    bool later = false;
    QTimer::singleShot(0, [&] { later = true; });
    YieldToEventLoop(ctx);
    EXPECT_FALSE(later) << "a yield after the stop served the loop";
    EXPECT_TRUE(runUntil([&] { return later; }, 60000));
}

} // namespace
