/*
 * Builds the busy window on a context wired to a fake host and checks what it does to the state
 * they share. Construction resets the stop flag and asks the host to raise the window. The button
 * afterwards only sets that flag, and the window stays open.
 */
#include "ui/windows/busy.h"
#include "core/plugincontext.h"
#include "support/fakehost.h"
#include "support/qtprint.h"
#include "support/testcontext.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class FrontHost : public FakeHost
{
public:
    std::vector<quintptr> broughtToFront;
    void ForceFront(quintptr handle) override { broughtToFront.push_back(handle); }
};

class BusyWindow : public ::testing::Test
{
protected:
    BusyWindow()
    {
        wireContext(ctx, host);
    }
    // Declared before ctx, so it is destroyed after the context that was wired to it.
    FrontHost host;
    PluginContext ctx;
};

TEST_F(BusyWindow, LoadingBringsItToTheFrontAndClearsTheStop)
{
    ctx.core.BusyStop = true; // left over from an earlier, stopped operation
    Busy busy(ctx);
    EXPECT_FALSE(ctx.core.BusyStop);
    // Comparing the whole list also fails if the window is raised twice.
    EXPECT_EQ(host.broughtToFront, std::vector<quintptr>{quintptr(busy.winId())});
    EXPECT_EQ(busy.windowTitle(), QStringLiteral("Busy Feedback"));
    EXPECT_EQ(busy.Label1->text(), QStringLiteral("Vorlanta is busy, please be patient"));
    EXPECT_EQ(busy.BusyExit->text(), QStringLiteral("Stop without Completing"));
}

TEST_F(BusyWindow, TheStopButtonOnlySetsTheFlag)
{
    Busy busy(ctx);
    busy.show();
    // The text goes in with CR LF and must read back with a bare line feed.
    busy.setBusyText(QStringLiteral("Thinning records\r\n2 of 9 tables"));
    EXPECT_EQ(busy.busyText(), QStringLiteral("Thinning records\n2 of 9 tables"));

    busy.BusyExit->click();
    EXPECT_TRUE(ctx.core.BusyStop);
    EXPECT_TRUE(busy.isVisible()); // the operation decides when to close it
}

} // namespace
