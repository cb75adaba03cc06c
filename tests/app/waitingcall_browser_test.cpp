// Nothing moves under a waiting call. The demo root with a second 1-Wire
// port on a real owserver whose every answer comes 800 ms late (about one
// temperature conversion): the bus cycle spends most of its time waiting for
// an answer, with the event loop serving pages meanwhile. A no-change save
// of each setup page posted while a call waits, and "Poll for 9x9x Ports"
// likewise, are held until the cycle's wait has returned and answered then:
// the service runs on, each save is applied, and the search keeps the
// waiting port in DSPort. A setup page asked while the start-up's first poll
// waits says the service is starting, and comes once it has started.
#include "setupbrowser.h"
#include "windowstandins.h"

#include "core/loopwaits.h"
#include "plugin/hspi.h"
#include "platform/host/embeddedhost.h"
#include "platform/host/hosttestutil.h"
#include "sensors/onewirebus.h"
#include "support/delayingproxy.h"
#include "support/privateowserver.h"
#include "support/sourcepaths.h"
#include "ui/setup/sensorrows.h"
#include "ui/setup/setupwindow.h"
#include "web/setup/virtualdevice.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

using namespace setupbrowser;

namespace {

// The program on the demo root with COM2 behind the late proxy.
class WaitingCallStartTest : public SetupBrowserTest
{
protected:
    void SetUp() override
    {
        SetupBrowserTest::SetUp();
        if (IsSkipped())
            return;
        if (!m_daemon.installed())
            GTEST_SKIP() << "owserver is not installed";
        ASSERT_TRUE(m_daemon.running()) << m_daemon.error().toStdString();
        m_proxy = std::make_unique<DelayingProxy>(m_daemon.port(), 800);
        ASSERT_TRUE(m_proxy->listening());
    }

    void startOnLateOwserver()
    {
        const QString proxy = m_proxy->address();
        startBoth([proxy](const QString &root) {
            QString ini = QString::fromUtf8(readBytes(root + QStringLiteral("/Config/Vorlanta.ini")));
            ini.replace(QStringLiteral("UseDS9097=\"0\""), QStringLiteral("UseDS9097=\"1\""));
            ini.replace(QStringLiteral("DSPort=\"COM1\""), QStringLiteral("DSPort=\"<COM1>,COM2\""));
            ini.replace(QStringLiteral("DSSampleInterval=\"10\""), QStringLiteral("DSSampleInterval=\"1\""));
            EXPECT_TRUE(ini.contains(QStringLiteral("DSPort=\"<COM1>,COM2\"")));
            writeText(root + QStringLiteral("/Config/Vorlanta.ini"), ini);
            QString map = QString::fromUtf8(readBytes(root + QStringLiteral("/Config/onewire.ini")));
            map += QStringLiteral("COM2=owserver:") + proxy + QLatin1Char('\n');
            writeText(root + QStringLiteral("/Config/onewire.ini"), map);
        });
    }

    // Runs the loop until the plug-in's setup pages answer: its start-up
    // is done.
    bool started()
    {
        return hosttest::runUntil(
            [&] { return hosttest::http(m_service.url(QStringLiteral("/Temperature.asp?Page=interface"))).status == 200; },
            60000);
    }

    // Runs the loop until the cycle waits for an answer of COM2.
    bool callWaits()
    {
        return hosttest::runUntil([&] { return m_proxy->inFlight() > 0; }, 60000);
    }

    PrivateOwserver m_daemon;
    std::unique_ptr<DelayingProxy> m_proxy;
};

class WaitingCallTest : public WaitingCallStartTest
{
protected:
    void SetUp() override
    {
        WaitingCallStartTest::SetUp();
        if (IsSkipped())
            return;
        startOnLateOwserver();
        // The host answers /stat as soon as its web server runs, but the
        // plug-in's start-up is then still in its settings load, whose first
        // poll of each port waits for COM2's late answers; the plug-in's
        // pages are there once the start-up is done (until then they are
        // "Starting").
        ASSERT_TRUE(started()) << "the setup pages did not come:\n" << hostLog().right(3000).toStdString();
    }

    // The service still answers: it did not end under the save.
    bool serving() { return hosttest::http(m_service.url(QStringLiteral("/stat"))).status == 200; }
};

// A setup page asked while the start-up's first poll waits for COM2 (the
// answer held back, so the start-up cannot end meanwhile) is a page on its
// way, not a missing one: 503 "Starting", which the browser asks again by
// itself until the page is there.
TEST_F(WaitingCallStartTest, WaitingCallInTheStartUpShowsSetupPagesAsStartingUntilTheyAreThere)
{
    m_proxy->hold();
    startOnLateOwserver();
    ASSERT_TRUE(callWaits()) << "the start-up's poll made no call of COM2";
    const QString page = m_service.url(QStringLiteral("/Temperature.asp?Page=interface"));
    const auto r = hosttest::http(page);
    EXPECT_EQ(r.status, 503) << r.body.toStdString();
    EXPECT_FALSE(r.retryAfter.isEmpty());
    EXPECT_TRUE(r.body.contains("Starting: this page is not ready yet")) << r.body.toStdString();
    ASSERT_TRUE(m_browser.navigate(page));
    EXPECT_TRUE(waitForPage("document.title.startsWith('Starting')")) << m_browser.error().toStdString();

    m_proxy->release();
    // The browser's own retry brings the form once the start-up is done.
    EXPECT_TRUE(waitForPage("document.forms.length > 0 && document.readyState == 'complete'"))
        << hostLog().right(3000).toStdString();
    EXPECT_EQ(hosttest::http(page).status, 200);
    expectNoPageErrors();
}

struct PageSave
{
    const char *page;
    const char *button;
};

const PageSave kSaves[] = {{"interface", "UpdateButton"}, {"temp0x", "UpdateButton"}, {"files", "UpdateButton"},
                           {"sensor", "Save"},            {"database", "UpdateButton"}, {"display", "UpdateButton"},
                           {"forecast", "UpdateButton"}};

TEST_F(WaitingCallTest, EachSetupPageSavedWhileACallWaitsIsAppliedAfterIt)
{
    for (const PageSave &s : kSaves) {
        SCOPED_TRACE(s.page);
        ASSERT_TRUE(open(QLatin1String(s.page)));
        ASSERT_TRUE(callWaits()) << "no call of the bus cycle waited";
        submit(QLatin1String(s.button));
        EXPECT_EQ(refusal(), QString());
        EXPECT_EQ(answer(), QStringLiteral("Saved"));
        ASSERT_TRUE(serving()) << "the service ended:\n" << hostLog().right(3000).toStdString();
    }
    EXPECT_FALSE(hostLog().contains(QStringLiteral("busy:"))) << hostLog().toStdString();
    expectNoPageErrors();
}

TEST_F(WaitingCallTest, TheAdapterSearchWhileACallWaitsKeepsTheWaitingPort)
{
    ASSERT_TRUE(open(QStringLiteral("interface")));
    ASSERT_TRUE(callWaits()) << "no call of the bus cycle waited";
    submit(QStringLiteral("Poll9x9x"));
    EXPECT_TRUE(answer().contains(QStringLiteral("COM2"))) << answer().toStdString();
    EXPECT_EQ(iniValue(configText(QStringLiteral("Vorlanta.ini")), QStringLiteral("Temperature"), QStringLiteral("DSPort")),
              QStringLiteral("\"<COM1>,COM2\""));
    ASSERT_TRUE(serving());
}

// ---- The setup window, in this process on the offscreen platform ---------


// The window's Update clicked while the bus cycle waits for its late answer
// (the click comes from the event loop the wait serves) runs once the wait
// has returned, and saves.
TEST(WaitingCallWindow, UpdateClickedWhileACallWaitsRunsAfterItAndSaves)
{
    PrivateOwserver daemon;
    if (!daemon.installed())
        GTEST_SKIP() << "owserver is not installed";
    ASSERT_TRUE(daemon.running()) << daemon.error().toStdString();
    DelayingProxy proxy(daemon.port(), 800);
    ASSERT_TRUE(proxy.listening());
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    QDir().mkpath(root + QStringLiteral("/Config"));
    QDir().mkpath(root + QStringLiteral("/Data"));
    for (const QFileInfo &f : QDir(sourcePath(QStringLiteral("demo/Config"))).entryInfoList(QDir::Files))
        QFile::copy(f.filePath(), root + QStringLiteral("/Config/") + f.fileName());
    QString ini = QString::fromUtf8(readBytes(root + QStringLiteral("/Config/Vorlanta.ini")));
    ini.replace(QStringLiteral("DSPort=\"COM1\""), QStringLiteral("DSPort=\"<COM1>,COM2\""));
    ini.replace(QStringLiteral("DSSampleInterval=\"10\""), QStringLiteral("DSSampleInterval=\"1\""));
    writeText(root + QStringLiteral("/Config/Vorlanta.ini"), ini);
    const QString map = QString::fromUtf8(readBytes(root + QStringLiteral("/Config/onewire.ini")));
    writeText(root + QStringLiteral("/Config/onewire.ini"), map + QStringLiteral("COM2=owserver:") + proxy.address() + u'\n');

    host::EmbeddedHost host(root);
    host.log().setEcho(false);
    host.open();
    auto plugin = std::make_unique<hspi>();
    plugin->RegisterCallback(&host);
    plugin->InitIO(0);
    PluginContext &ctx = plugin->context();

    auto prompter = std::make_shared<QuietPrompter>();
    const SetupSeams seams = windowSeams(ctx, prompter);
    std::array<QColor, 16> custom;
    {
        SetupWindow window(ctx, seams, custom);
        window.load();
        ASSERT_TRUE(window.loadComplete());
        bool clicked = false;
        bool ranInside = false;
        QTimer clicker;
        clicker.setInterval(5);
        QObject::connect(&clicker, &QTimer::timeout, &clicker, [&] {
            if (clicked || !OneWireCallWaiting(ctx))
                return;
            clicked = true;
            clicker.stop();
            window.form().click(QStringLiteral("OKButton"));
            ranInside = !window.closingAnswer().isEmpty();
        });
        clicker.start();
        ASSERT_TRUE(hosttest::runUntil([&] { return clicked; }, 60000)) << "no call of the bus cycle waited";
        EXPECT_FALSE(ranInside) << "Update ran inside the waiting call";
        ASSERT_TRUE(hosttest::runUntil([&] { return !window.closingAnswer().isEmpty(); }, 60000));
        EXPECT_EQ(window.closingAnswer(), QStringLiteral("Saved"));
        EXPECT_FALSE(InsideLoopWait(ctx));
    }
    // The bus cycle goes on after the Update: COM2's calls still go out.
    const int calls = proxy.calls();
    EXPECT_TRUE(hosttest::runUntil([&] { return proxy.calls() > calls; }, 60000));
    plugin->ShutdownIO();
    ASSERT_TRUE(host.shutdown());
}

} // namespace
