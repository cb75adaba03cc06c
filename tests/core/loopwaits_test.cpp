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

// The shared part of a rebuild marked by several held saves runs once,
// after all of them; outside held work and waits it runs at once.
TEST(LoopWaits, SharedWorkMarkedByHeldWorkRunsOnceAfterIt)
{
    PluginContext ctx;
    QStringList order;
    RunOnceAfterHeldWork(ctx, QStringLiteral("re-prime"), [&] { order << QStringLiteral("at once"); });
    EXPECT_EQ(order, QStringList{QStringLiteral("at once")});
    order.clear();
    {
        const LoopWait wait(ctx, {});
        for (int i = 1; i <= 3; ++i) {
            RunOutsideWaits(ctx, [&, i] {
                order << QStringLiteral("save %1").arg(i);
                RunOnceAfterHeldWork(ctx, QStringLiteral("re-prime"), [&] { order << QStringLiteral("re-prime"); });
            });
        }
    }
    ASSERT_TRUE(runUntil([&] { return order.contains(QStringLiteral("re-prime")); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (QStringList{QStringLiteral("save 1"), QStringLiteral("save 2"), QStringLiteral("save 3"),
                                  QStringLiteral("re-prime")}));
}

// Pages held one behind the other, each asked while the one before it
// waits, and the row writer's turn marked while each waits: the writer runs
// before the next page, never inside a wait, and the shared re-prime still
// after all of them. Before, the writer was due work like the re-prime and
// waited for the last page.
TEST(LoopWaits, WorkInTurnRunsBetweenHeldItemsThatFollowOneAnother)
{
    PluginContext ctx;
    QStringList order;
    bool insideWhenRun = false;
    constexpr int Pages = 3;
    std::function<void(int)> page;
    page = [&](int i) {
        order << QStringLiteral("page %1").arg(i);
        const LoopWait reading(ctx, {});
        if (i < Pages) {
            EXPECT_TRUE(HoldRequest(ctx, [&page, i] { page(i + 1); }, HeldRequest::HistoryRead));
        }
        RunInTurnWithHeldWork(ctx, QStringLiteral("rows"), [&] {
            insideWhenRun = insideWhenRun || InsideLoopWait(ctx);
            order << QStringLiteral("rows");
        });
        RunOnceAfterHeldWork(ctx, QStringLiteral("re-prime"), [&] { order << QStringLiteral("re-prime"); });
    };
    {
        const LoopWait first(ctx, {});
        EXPECT_TRUE(HoldRequest(ctx, [&page] { page(1); }, HeldRequest::HistoryRead));
    }
    ASSERT_TRUE(runUntil([&] { return order.contains(QStringLiteral("re-prime")); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (QStringList{QStringLiteral("page 1"), QStringLiteral("rows"), QStringLiteral("page 2"),
                                  QStringLiteral("rows"), QStringLiteral("page 3"), QStringLiteral("rows"),
                                  QStringLiteral("re-prime")}));
    EXPECT_FALSE(insideWhenRun);
}

// Saves held while a call of a slow bus waits, with the row writer's turn
// marked before or after them: the saves run first, all of them, as they
// did before the writer took turns, and the writer after them. The writer's
// turn holds a database wait of its own, in which the bus cycle's next poll
// may start, its safe points closed by that wait: a save behind the writer
// waited for the rows and for that poll (a second per call), and a save
// between two of the writer's rows likewise. Only a page held behind the
// database (a history read) takes turns with the writer.
struct SavesBesideRowsCase
{
    const char *name;
    bool rowsMarkedFirst;
    // The writer runs its rows from its turn and gives the held work a turn
    // between two of them.
    bool turnBetweenRows;
};

class SavesBesideRows : public testing::TestWithParam<SavesBesideRowsCase>
{
};

TEST_P(SavesBesideRows, HeldSavesRunBeforeTheWritersTurn)
{
    const SavesBesideRowsCase &c = GetParam();
    PluginContext ctx;
    QStringList order;
    const auto markRows = [&] {
        RunInTurnWithHeldWork(ctx, QStringLiteral("rows"), [&] {
            order << QStringLiteral("row 1");
            if (c.turnBetweenRows) {
                const SafePointScope allowed(ctx);
                RunHeldTurnAtSafePoint(ctx);
            }
            order << QStringLiteral("row 2");
        });
    };
    {
        const LoopWait busCall(ctx, {});
        if (c.rowsMarkedFirst)
            markRows();
        for (int i = 1; i <= 3; ++i)
            RunOutsideWaits(ctx, [&, i] { order << QStringLiteral("save %1").arg(i); });
        if (!c.rowsMarkedFirst)
            markRows();
    }
    ASSERT_TRUE(runUntil([&] { return order.size() == 5; }, 60000)) << order.join(u',').toStdString();
    EXPECT_EQ(order, (QStringList{QStringLiteral("save 1"), QStringLiteral("save 2"), QStringLiteral("save 3"),
                                  QStringLiteral("row 1"), QStringLiteral("row 2")}));
}

const SavesBesideRowsCase kSavesBesideRows[] = {
    {"RowsMarkedBeforeTheSaves", true, false},
    {"RowsMarkedAfterTheSaves", false, false},
    {"RowsMarkedBeforeTheSavesWithATurnBetweenRows", true, true},
};
INSTANTIATE_TEST_SUITE_P(LoopWaits, SavesBesideRows, testing::ValuesIn(kSavesBesideRows),
                         [](const auto &info) { return std::string(info.param.name); });

// Between two of the writer's rows the held saves run, all of them, and at
// most one page held behind the database: the rows take turns with the
// pages, not with each save.
TEST(LoopWaits, BetweenTwoRowsTheHeldSavesRunAndOnePage)
{
    PluginContext ctx;
    QStringList order;
    {
        const LoopWait wait(ctx, {});
        RunOutsideWaits(ctx, [&] { order << QStringLiteral("save 1"); });
        RunOutsideWaits(ctx, [&] { order << QStringLiteral("save 2"); });
        ASSERT_TRUE(HoldRequest(ctx, [&] { order << QStringLiteral("page 1"); }, HeldRequest::HistoryRead));
        RunOutsideWaits(ctx, [&] { order << QStringLiteral("save 3"); });
        ASSERT_TRUE(HoldRequest(ctx, [&] { order << QStringLiteral("page 2"); }, HeldRequest::HistoryRead));
    }
    {
        const SafePointScope writer(ctx);
        EXPECT_TRUE(RunHeldTurnAtSafePoint(ctx));
        EXPECT_EQ(order, (QStringList{QStringLiteral("save 1"), QStringLiteral("save 2"), QStringLiteral("page 1")}));
        EXPECT_TRUE(RunHeldTurnAtSafePoint(ctx));
        EXPECT_EQ(order.mid(3), (QStringList{QStringLiteral("save 3"), QStringLiteral("page 2")}));
        EXPECT_FALSE(RunHeldTurnAtSafePoint(ctx));
    }
}

// A long pass's safe point runs the held work only when no wait is open,
// its callers allowed it and no stop came; the shared work stays due.
TEST(LoopWaits, ASafePointRunsHeldWorkOnlyWhereAllowed)
{
    PluginContext ctx;
    int saves = 0, shared = 0;
    const auto save = [&] {
        ++saves;
        RunOnceAfterHeldWork(ctx, QStringLiteral("re-prime"), [&] { ++shared; });
    };
    {
        const LoopWait wait(ctx, {});
        RunOutsideWaits(ctx, save);
        const SafePointScope allowed(ctx);
        EXPECT_FALSE(RunHeldWorkAtSafePoint(ctx)) << "ran inside a wait";
    }
    EXPECT_FALSE(RunHeldWorkAtSafePoint(ctx)) << "ran where no caller allowed it";
    {
        const SafePointScope allowed(ctx);
        EXPECT_TRUE(RunHeldWorkAtSafePoint(ctx));
        EXPECT_EQ(saves, 1);
        EXPECT_EQ(shared, 0) << "the shared work ran inside the pass";
    }
    ASSERT_TRUE(runUntil([&] { return shared == 1; }, 60000));

    {
        const LoopWait wait(ctx, {});
        RunOutsideWaits(ctx, save);
        AbandonWaits(ctx);
    }
    const SafePointScope allowed(ctx);
    EXPECT_FALSE(RunHeldWorkAtSafePoint(ctx)) << "ran after the stop";
    // The held work still runs after the stop (the stop is held work too);
    // the shared work it marks is dropped.
    ASSERT_TRUE(runUntil([&] { return saves == 2; }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(shared, 1);
    EXPECT_TRUE(ctx.core.DueWork.empty());
}

// Past the cap a request is not held: the caller refuses it. A held one
// that has run leaves room again.
TEST(LoopWaits, PastTheCapARequestIsNotHeld)
{
    PluginContext ctx;
    int served = 0;
    {
        const LoopWait wait(ctx, {});
        for (int i = 0; i < kMaxHeldRequests; ++i)
            EXPECT_TRUE(HoldRequest(ctx, [&] { ++served; }, HeldRequest::Save)) << i;
        EXPECT_FALSE(HoldRequest(ctx, [&] { served += 1000; }, HeldRequest::Save));
    }
    ASSERT_TRUE(runUntil([&] { return served == kMaxHeldRequests; }, 60000));
    EXPECT_EQ(ctx.core.HeldRequests, 0);
    const LoopWait wait(ctx, {});
    EXPECT_TRUE(HoldRequest(ctx, [] {}, HeldRequest::Save));
}

} // namespace
