// The plug-in's side of its windows: the setup window made by the kit at its
// first opening and kept, the refusal without a kit, the busy window's stop.
#include "core/plugincontext.h"
#include "core/windowkit.h"
#include "support/fakehost.h"
#include "ui/setup/setupservices.h"

#include <gtest/gtest.h>

namespace {

// Shared by the kit and the windows it makes, so one list shows the order of calls and outlasts
// any window.
struct Trace
{
    int windowsMade = 0;
    QStringList calls;
};

class RecordingSetupWindow : public SetupServices
{
public:
    explicit RecordingSetupWindow(Trace &t) : m_t(t) {}
    void showDialog(bool modal) override { m_t.calls << QStringLiteral("show %1").arg(modal); }
    void unloadDialog() override { m_t.calls << QStringLiteral("unload"); }
    // A bool given to arg is written as 1 or 0, so a modal opening is recorded as "show 1"; the
    // caption line holds the row and then the text.
    void setT05IDCaption(int row, const QString &caption) override
    {
        m_t.calls << QStringLiteral("caption %1 %2").arg(row).arg(caption);
    }

private:
    Trace &m_t;
};

class RecordingKit : public WindowKit
{
public:
    explicit RecordingKit(Trace &t) : m_t(t) {}
    std::unique_ptr<SetupServices> makeSetupWindow(PluginContext &) override
    {
        ++m_t.windowsMade;
        return std::make_unique<RecordingSetupWindow>(m_t);
    }
    // No test here asks for an echo window, so nothing is recorded.
    std::unique_ptr<EchoView> makeEchoWindow(PluginContext &, SerialServices &) override { return nullptr; }
    std::unique_ptr<BusyView> makeBusyWindow(PluginContext &) override
    {
        // The request is recorded before null is returned, since the result alone would look the
        // same as having no kit.
        m_t.calls << QStringLiteral("busy");
        return nullptr;
    }

private:
    Trace &m_t;
};

class WindowKitTest : public ::testing::Test
{
protected:
    WindowKitTest() { ctx.hs = &host; }
    FakeHost host;
    PluginContext ctx;
    Trace trace;
    // The kit keeps a reference to the trace, so the trace has to be declared before it. The
    // context is not given the kit here; each test decides that.
    RecordingKit kit{trace};
};

TEST_F(WindowKitTest, WithoutAKitTheSetupWindowIsRefusedWithALine)
{
    const auto setup = makeSetupServices(ctx);
    setup->showDialog(true);
    setup->setT05IDCaption(3, QStringLiteral("x"));
    setup->unloadDialog();
    // Of the three calls only the opening logs a line. The assertion also guards the front() below
    // against an empty log.
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log.front().text,
              QStringLiteral("Setup window not available: there is no display (use the web setup pages)"));
}

// The window is made once and kept: it holds the colour chooser's custom
// colours for the life of the process.
TEST_F(WindowKitTest, TheKitMakesTheSetupWindowAtItsFirstOpeningOnly)
{
    ctx.services.windows = &kit;
    const auto setup = makeSetupServices(ctx);
    setup->setT05IDCaption(1, QStringLiteral("before")); // not opened yet: nobody to tell
    setup->unloadDialog();
    EXPECT_EQ(trace.windowsMade, 0);
    setup->showDialog(true);
    setup->setT05IDCaption(2, QStringLiteral("a"));
    setup->unloadDialog();
    // Opening again after an unload uses the same window, so the count stays at 1. The caption set
    // before the first opening is not passed on later.
    setup->showDialog(false);
    EXPECT_EQ(trace.windowsMade, 1);
    EXPECT_EQ(trace.calls, (QStringList{"show 1", "caption 2 a", "unload", "show 0"}));
    EXPECT_TRUE(host.log.empty());
}

TEST_F(WindowKitTest, LoadingTheBusyWindowClearsTheStopWithOrWithoutAKit)
{
    // The casts give both entries one pointer type, which the braced list needs. The stop is set
    // again on each pass, so each call has to clear it itself.
    for (WindowKit *k : {static_cast<WindowKit *>(nullptr), static_cast<WindowKit *>(&kit)}) {
        ctx.services.windows = k;
        ctx.core.BusyStop = true;
        EXPECT_EQ(LoadBusy(ctx), nullptr);
        EXPECT_FALSE(ctx.core.BusyStop);
    }
    // Only the pass with the kit asks for a window.
    EXPECT_EQ(trace.calls, QStringList{"busy"});
}

} // namespace
