/*
 * Checks the entry functions that serve a page request: how they count requests in service, wait
 * for an earlier one, publish the request, response and page buffer in ctx.web, and clear them
 * again even when the page throws. FakePages supplies the page bodies and ScriptedFrameSteps the
 * hooks around them. Overlapping requests are made on one thread, by calling an entry from inside
 * a page or from inside a wait. gPendingPageRequests counts the requests in service and
 * PageRequestsOnStack those on the call stack, and the difference decides whether waiting can
 * help.
 */
#include "core/cwaitndispatch.h"
#include "core/plugincontext.h"
#include "fakepages.h"
#include "pagefakes.h"
#include "support/fakehost.h"
#include "support/framesteps.h"
#include "support/hostlog.h"
#include "web/framework/pageentries.h"

#include <gtest/gtest.h>

namespace {

class PageEntriesTest : public ::testing::Test
{
protected:
    PageEntriesTest()
    {
        ctx.hs = &host;
        // R64, the device that the release test adds, begins with this code.
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.core.gHostV2 = true;
        // Waits take no real time: each blocking step moves a fake clock.
        ctx.web.frameSteps = &frame;
        frame.onPrepareWait = [this](CWaitNDispatch &w) {
            w.setClock([this] { return clock; });
            w.setBlocker([this](CWaitNDispatch &, qint64 ms) {
                // Time moves only here, by the span the wait asked to block for. With one-second
                // steps the 10 second timeout is reached after ten calls.
                clock += ms;
                // The first step compares 1, so a besideEndsAtStep of 0 never matches. With 3, the
                // third step lowers the count and lets the wait end.
                if (++waitSteps == besideEndsAtStep)
                    --ctx.web.gPendingPageRequests;
                return false;
            });
        };
        pages.on.Temperature_ASP = [this](PluginContext &c) {
            c.web.gTrendPageBuffer->Add(QStringLiteral("trends"));
            if (nested) {
                // Cleared before the inner call, which runs this same lambda; otherwise the page
                // would call itself without end.
                nested = false;
                FakeRequest inner;
                FakeResponse innerResp;
                innerResult = TemperatureAsp(c, inner, innerResp);
                // The outer request still has its own objects after the nested one.
                EXPECT_EQ(c.web.gRequest, &outerRequest);
                // Lands in the outer request's buffer. The inner result has to stay "trends" while
                // the outer becomes "trends+outer", so each request needs its own buffer.
                c.web.gTrendPageBuffer->Add(QStringLiteral("+outer"));
            }
        };
    }
    ScriptedFrameSteps &hooks() { return frame; }
    int logCount(const QString &text) const { return hostlog::containing(host, text); }
    // A request in service beside this test's stack (counted in, its entry
    // not beneath the requests the test makes); it ends during the wait's
    // step besideEndsAtStep (0: never).
    void requestBeside(int endsAtStep = 0)
    {
        // Raises the total but not PageRequestsOnStack, which is what marks this request as one
        // that can end during a wait.
        ++ctx.web.gPendingPageRequests;
        besideEndsAtStep = endsAtStep;
    }

    FakeHost host;
    PluginContext ctx;
    // Built from ctx, so it must be declared after it.
    FakePages pages{ctx};
    ScriptedFrameSteps frame;
    qint64 clock = 0;
    int waitSteps = 0;
    bool nested = false;
    int besideEndsAtStep = 0;
    QString innerResult;
    FakeRequest outerRequest;
    FakeResponse outerResponse;
};

TEST_F(PageEntriesTest, FirstRequestCountsUpAndDownWithoutLoggingOrWaiting)
{
    outerRequest.q(QStringLiteral("Page"), QStringLiteral("Trend"));
    EXPECT_EQ(TemperatureAsp(ctx, outerRequest, outerResponse), QStringLiteral("trends"));
    EXPECT_EQ(ctx.web.gPendingPageRequests, 0);
    EXPECT_EQ(ctx.web.MaxPendingPageRequests, 1);
    EXPECT_EQ(waitSteps, 0);
    // The first request sets the maximum to 1 without a log entry; the tests below see entries
    // from 2 upwards.
    EXPECT_TRUE(host.log.empty());
    // Page=Trend is remembered in lower case.
    EXPECT_EQ(ctx.web.gPreviousPage, QStringLiteral("trend"));
    // The request belongs to the caller and may be gone after the call, so no pointer to it may
    // stay in ctx.
    EXPECT_EQ(ctx.web.gRequest, nullptr);
    EXPECT_EQ(ctx.web.gTrendPageBuffer, nullptr);
}

// A request waits only for an earlier request that can end while it
// waits: one in service beside it. The requests beneath it on the stack (it
// was asked while they waited for a database or bus call) go on only once
// it has returned, so it is served at once.
struct PendingWaitCase
{
    const char *name;
    bool nestedInAnother;  // an earlier request beneath it on the stack
    bool besideIt;         // an earlier request in service beside it
    int besideEndsAtStep;  // ... ending during this step of the wait (0: never)
    int steps;             // one-second steps waited
    bool timeoutLogged;
};

class PendingWait : public PageEntriesTest, public ::testing::WithParamInterface<PendingWaitCase>
{
};

TEST_P(PendingWait, WaitsOnlyForAnEarlierRequestThatCanEndFirst)
{
    const PendingWaitCase &c = GetParam();
    if (c.besideIt)
        requestBeside(c.besideEndsAtStep);
    // A request beside that never ends is still counted when the tested one leaves: the count goes
    // from 2 to 1, not to 0.
    const int besideAfter = c.besideIt && c.besideEndsAtStep == 0 ? 1 : 0;
    // Makes the fake page call TemperatureAsp again from within itself.
    nested = c.nestedInAnother;
    const QString result = TemperatureAsp(ctx, outerRequest, outerResponse);
    EXPECT_EQ(result, c.nestedInAnother ? QStringLiteral("trends+outer") : QStringLiteral("trends"));
    if (c.nestedInAnother) {
        EXPECT_EQ(innerResult, QStringLiteral("trends"));
    }
    EXPECT_EQ(waitSteps, c.steps);
    EXPECT_EQ(logCount(QStringLiteral("Maximum simultaneous ASP requests now = 2")), 1);
    EXPECT_EQ(logCount(QStringLiteral("TemperatureASP 10 second Timeout On Pending ASP Request with pending level 2")),
              c.timeoutLogged ? 1 : 0);
    EXPECT_EQ(ctx.web.gPendingPageRequests, besideAfter);
    EXPECT_EQ(ctx.web.PageRequestsOnStack, 0);

    // Depth 2 again: no new maximum.
    waitSteps = 0;
    besideEndsAtStep = 0;
    nested = true;
    // Drops the request that the never-ending case leaves in the count, so that depth 2 comes from
    // nesting alone.
    ctx.web.gPendingPageRequests = 0;
    TemperatureAsp(ctx, outerRequest, outerResponse);
    // Still the one entry from the first part, since depth 2 only equals the recorded maximum.
    EXPECT_EQ(logCount(QStringLiteral("Maximum simultaneous")), 1);
    EXPECT_EQ(waitSteps, 0);
}

// In the second case the request beside makes the count 1 and the tested one makes it 2; step 3
// brings it back to 1, so three steps are waited and no timeout is logged. In the third nothing
// lowers the count, and the wait gives up after 10 steps.
INSTANTIATE_TEST_SUITE_P(
    PageEntries, PendingWait,
    ::testing::Values(PendingWaitCase{"NestedInAnother", true, false, 0, 0, false},
                      PendingWaitCase{"BesideOneThatEnds", false, true, 3, 3, false},
                      PendingWaitCase{"BesideOneThatNeverEnds", false, true, 0, 10, true}),
    [](const ::testing::TestParamInfo<PendingWaitCase> &info) { return std::string(info.param.name); });

// The wait serves the event loop: a third request arriving during it runs
// inside it and is answered at once, instead of waiting behind the one that
// waits for it (and nesting one more wait for every request after it).
TEST_F(PageEntriesTest, RequestArrivingDuringAWaitIsAnsweredWithoutWaiting)
{
    // Stays -1 until the third request has run, so the check for 0 also proves that it did run.
    int thirdSteps = -1;
    // Replaces the fixture's hook. This blocker lowers no count, so the outer request waits its
    // full 10 steps.
    frame.onPrepareWait = [this, &thirdSteps](CWaitNDispatch &w) {
        w.setClock([this] { return clock; });
        w.setBlocker([this, &thirdSteps](CWaitNDispatch &, qint64 ms) {
            clock += ms;
            // The third request arrives in the first step only. Had it waited, its steps would
            // have raised waitSteps through this blocker and shown up in the difference.
            if (++waitSteps == 1) {
                FakeRequest third;
                FakeResponse thirdResp;
                const int before = waitSteps;
                EXPECT_EQ(TemperatureAsp(ctx, third, thirdResp), QStringLiteral("trends"));
                thirdSteps = waitSteps - before;
            }
            return false;
        });
    };
    requestBeside();
    TemperatureAsp(ctx, outerRequest, outerResponse);
    EXPECT_EQ(thirdSteps, 0);
    EXPECT_EQ(waitSteps, 10);
    // The request beside, the waiting one and the third add up to 3. Afterwards only the one
    // beside is left in the count.
    EXPECT_EQ(logCount(QStringLiteral("Maximum simultaneous ASP requests now = 3")), 1);
    EXPECT_EQ(ctx.web.gPendingPageRequests, 1);
    EXPECT_FALSE(ctx.web.WaitingForPriorService);
}

TEST_F(PageEntriesTest, ReleaseDeviceEndsTheWaitAtOnce)
{
    host.addDevice(QStringLiteral("R64"));
    // Status 2 counts as on. The device is on before the request arrives, so the wait ends without
    // a single step although the request beside never ends.
    host.setdevicestatus(QStringLiteral("R64"), 2);
    requestBeside();
    TemperatureAsp(ctx, outerRequest, outerResponse);
    EXPECT_EQ(waitSteps, 0);
    EXPECT_TRUE(host.logged(QStringLiteral("Device R64 now on so abort out of pending ASP queue")));
    EXPECT_FALSE(host.logged(QStringLiteral("Timeout")));
}

TEST_F(PageEntriesTest, WaitEndsWhenTheEarlierRequestIsGone)
{
    // A request at level 2 waits until the count is below 2, and 1 already meets that.
    ctx.web.gPendingPageRequests = 1;
    EXPECT_FALSE(WaitForPriorServiceComplete(ctx, 2));
    EXPECT_EQ(waitSteps, 0);
    // Set after the first call, so that only the second meets the failure. The error is logged and
    // the function returns false, with no exception reaching the caller.
    host.failDeviceCalls = true;
    ctx.web.gPendingPageRequests = 2;
    EXPECT_FALSE(WaitForPriorServiceComplete(ctx, 2));
    EXPECT_TRUE(host.logged(QStringLiteral("WaitForPriorServiceComplete:")));
}

TEST_F(PageEntriesTest, GroupLinkPageIsTheAutoSubmitFormWithTheValueEscaped)
{
    outerRequest.q(QStringLiteral("Link"), QStringLiteral("Cellar"));
    EXPECT_EQ(TemperatureAsp(ctx, outerRequest, outerResponse),
              QStringLiteral("<HTML><HEAD><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                             "<link rel=\"icon\" href=\"/favicon.ico\">\n</HEAD><BODY onload='document.qdz.submit()'><form name='qdz' method='post' "
                             "action='/Temperature.asp' target='_top'><input type='hidden' name='Group' "
                             "value='Cellar'></form></body></html>"));
    // The value stands between single quotes, so ' has to become &#39; or it would end the
    // attribute early; &, <, > and the double quote are replaced too.
    const QString hostile = GroupLinkPage(QStringLiteral("x'><script>alert(\"1\")</script>&"));
    EXPECT_FALSE(hostile.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(hostile.contains(QStringLiteral("value='x&#39;&gt;&lt;script&gt;alert(&quot;1&quot;)&lt;/script&gt;&amp;'")));

    // A Link that is present but empty counts as none, and the normal page is served.
    FakeRequest emptyLink;
    emptyLink.q(QStringLiteral("Link"), QString());
    EXPECT_EQ(TemperatureAsp(ctx, emptyLink, outerResponse), QStringLiteral("trends"));
}

TEST_F(PageEntriesTest, FailingPagesStillBringTheCountDown)
{
    pages.on.Temperature_ASP = [](PluginContext &) { throw platform::HostError(QStringLiteral("boom")); };
    // The return type is written out because a body that only throws would otherwise be deduced as
    // void.
    pages.on.ForecastPage = [](PluginContext &c, host::WebRequest &rq, host::WebResponse &rs) -> QString {
        // The fake page sets both pointers itself, so the null checks below show that ForecastASP
        // clears them and does not merely leave them unset.
        c.web.gRequest = &rq;
        c.web.gResponse = &rs;
        throw platform::HostError(QStringLiteral("boom"));
    };
    ctx.web.gPreviousPage = QStringLiteral("sensor");
    EXPECT_EQ(TemperatureAsp(ctx, outerRequest, outerResponse), QString());
    EXPECT_EQ(ForecastASP(ctx, outerRequest, outerResponse), QString());
    // A count left too high after a failure would make later requests wait for one that no longer
    // exists.
    EXPECT_EQ(ctx.web.gPendingPageRequests, 0);
    EXPECT_TRUE(host.logged(QStringLiteral(" TemperaturePage:")));
    EXPECT_TRUE(host.logged(QStringLiteral("ForecastASP Error:")));
    EXPECT_EQ(ctx.web.gRequest, nullptr);
    EXPECT_EQ(ctx.web.gResponse, nullptr);
}

TEST_F(PageEntriesTest, GroupsEntryIsNotGuardedAndMatchesTheGroupPage)
{
    int frames = 0;
    hooks().onSecurity = [&](PluginContext &) { ++frames; };
    pages.on.TemperatureGroup_ASP = [](PluginContext &c) {
        EXPECT_NE(c.web.gRequest, nullptr);
        return QStringLiteral("groups");
    };
    // Three requests in service would hold up a guarded entry. The unchanged count and zero steps
    // show that this one neither counts itself nor waits.
    ctx.web.gPendingPageRequests = 3;
    EXPECT_EQ(TemperatureGroupAsp(ctx, outerRequest, outerResponse), QStringLiteral("groups"));
    EXPECT_EQ(ctx.web.gPendingPageRequests, 3);
    EXPECT_EQ(waitSteps, 0);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(ctx.web.gRequest, nullptr);
    // TemperatureAsp is guarded, so the three pretended requests must go first or the call would
    // wait for them.
    ctx.web.gPendingPageRequests = 0;
    outerRequest.q(QStringLiteral("Page"), QStringLiteral("group"));
    EXPECT_EQ(TemperatureAsp(ctx, outerRequest, outerResponse), QStringLiteral("groups"));
}

} // namespace
