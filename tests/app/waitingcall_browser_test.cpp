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
#include "core/services/onewireservices.h"
#include "plugin/hspi.h"
#include "platform/host/embeddedhost.h"
#include "platform/host/hosttestutil.h"
#include "platform/host/rawclient.h"
#include "platform/host/webaccess.h"
#include "sensors/onewirebus.h"
#include "support/delayingproxy.h"
#include "support/privateowserver.h"
#include "support/privatepostgres.h"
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
    auto plugin = startPlugin(host);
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

// ---- Saves during a slow bus, on the host in this process ----------------

// Counts the settings loads' re-primes of the bus (each renews the 1-Wire
// provider first; the polls of the cycle do not) and passes every call on.
class CountingBus final : public OneWireServices
{
public:
    explicit CountingBus(OneWireServices &inner) : m_inner(inner) {}
    void RenewOneWireProvider() override
    {
        ++reprimes;
        m_inner.RenewOneWireProvider();
    }
    void GetDS9097Data(const QString &port) override { m_inner.GetDS9097Data(port); }
    void DS2405Output(const QString &deviceCode, bool value, int retries) override
    {
        m_inner.DS2405Output(deviceCode, value, retries);
    }
    void SetDS2408SwitchMask() override { m_inner.SetDS2408SwitchMask(); }
    void PollDS9097Switches() override { m_inner.PollDS9097Switches(); }
    void ReleaseHeldAdapter() override { m_inner.ReleaseHeldAdapter(); }

    int reprimes = 0;

private:
    OneWireServices &m_inner;
};

// Steps run in order, each once its condition holds, from a timer: it also
// fires inside the waits of the bus cycle, where the test's own runUntil
// does not get to look (the cycle's poll runs below it on the stack).
class Script : public QObject
{
public:
    Script()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
    }
    void then(std::function<bool()> when, std::function<void()> act) { m_steps.push_back({std::move(when), std::move(act)}); }
    bool run(int ms)
    {
        m_timer.start();
        const bool done = hosttest::runUntil([&] { return m_next == m_steps.size(); }, ms);
        m_timer.stop();
        return done;
    }
    size_t reached() const { return m_next; }

private:
    void step()
    {
        while (m_next < m_steps.size() && m_steps[m_next].first()) {
            const auto act = m_steps[m_next].second;
            ++m_next;
            act();
        }
    }
    QTimer m_timer;
    std::vector<std::pair<std::function<bool()>, std::function<void()>>> m_steps;
    size_t m_next = 0;
};

// The demo root with COM2 on a real owserver whose every answer comes a
// second late, its host and plug-in in this process (so the test can see
// the held work and count the re-primes), the interface page's own form
// read by the browser and posted by raw clients, several at once.
class SlowBusSaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (browsertest::Browser::executable().isEmpty())
            GTEST_SKIP() << browsertest::Browser::missingMessage().toStdString();
        if (!m_daemon.installed())
            GTEST_SKIP() << "owserver is not installed";
        ASSERT_TRUE(m_daemon.running()) << m_daemon.error().toStdString();
        m_proxy = std::make_unique<DelayingProxy>(m_daemon.port(), 1000);
        ASSERT_TRUE(m_proxy->listening());
        QDir().mkpath(root() + QStringLiteral("/Config"));
        QDir().mkpath(root() + QStringLiteral("/Data"));
        for (const QFileInfo &f : QDir(sourcePath(QStringLiteral("demo/Config"))).entryInfoList(QDir::Files))
            QFile::copy(f.filePath(), root() + QStringLiteral("/Config/") + f.fileName());
        QString ini = QString::fromUtf8(readBytes(root() + QStringLiteral("/Config/Vorlanta.ini")));
        ini.replace(QStringLiteral("DSPort=\"COM1\""), QStringLiteral("DSPort=\"<COM1>,COM2\""));
        ini.replace(QStringLiteral("DSSampleInterval=\"10\""), QStringLiteral("DSSampleInterval=\"1\""));
        writeText(root() + QStringLiteral("/Config/Vorlanta.ini"), ini);
        const QString map = QString::fromUtf8(readBytes(root() + QStringLiteral("/Config/onewire.ini")));
        writeText(root() + QStringLiteral("/Config/onewire.ini"),
                  map + QStringLiteral("COM2=owserver:") + m_proxy->address() + u'\n');
    }

    void TearDown() override
    {
        if (m_plugin)
            stop();
    }

    QString root() const { return m_dir.filePath(QStringLiteral("root")); }

    // Starts host and plug-in (the start-up's first polls included) and the
    // browser, and reads the interface page's form.
    void start()
    {
        m_host = std::make_unique<host::EmbeddedHost>(root());
        m_host->log().setEcho(false);
        m_host->open();
        m_plugin = std::make_unique<hspi>();
        m_plugin->RegisterCallback(m_host.get());
        m_plugin->InitIO(0);
        PluginContext &ctx = m_plugin->context();
        m_realBus = ctx.services.onewire;
        ASSERT_NE(m_realBus, nullptr);
        m_bus = std::make_unique<CountingBus>(*m_realBus);
        ctx.services.onewire = m_bus.get();
        m_port = m_host->webPort() ? m_host->webPort() : m_host->startWebServer(quint16(0));
        ASSERT_NE(m_port, 0);
        if (!m_browserStarted) {
            ASSERT_TRUE(m_browser.start()) << m_browser.error().toStdString();
            m_browserStarted = true;
        }
    }

    PluginContext &ctx() { return m_plugin->context(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // The interface page's form as its Update button posts it, with
    // CSVSampleInterval3 set to value; the post's target is kept.
    QByteArray interfaceForm(const QString &value)
    {
        if (!m_browser.navigate(base() + QStringLiteral("/Temperature.asp?Page=interface")))
            return {};
        const QJsonValue form = m_browser.evaluate(QStringLiteral(R"JS((() => {
  const b = document.querySelector("input[name='UpdateButton']");
  const f = b.form;
  f.elements['CSVSampleInterval3'].value = '%1';
  const a = new URL(f.action);
  return [a.pathname + a.search, new URLSearchParams(new FormData(f, b)).toString()]; })())JS")
                                                       .arg(value));
        m_target = form.toArray().at(0).toString().toUtf8();
        return form.toArray().at(1).toString().toUtf8();
    }

    // Shuts plug-in and host down (the host saves its state).
    void stop()
    {
        m_plugin->context().services.onewire = m_realBus;
        m_plugin->ShutdownIO();
        m_plugin.reset();
        m_host->shutdown();
        m_host.reset();
    }

    // Sends the form as a post from the address and returns its client.
    std::unique_ptr<hosttest::RawClient> post(const QByteArray &body, const char *from,
                                              const QByteArray &authorization = {})
    {
        auto c = std::make_unique<hosttest::RawClient>(m_port, from);
        const QByteArray host = "127.0.0.1:" + QByteArray::number(m_port);
        QByteArray head = "POST " + m_target + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host
                          + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
        if (!authorization.isEmpty())
            head += "Authorization: Basic " + authorization.toBase64() + "\r\n";
        c->send(head + "\r\n" + body);
        return c;
    }

    static bool answered(hosttest::RawClient &c)
    {
        c.poll();
        return c.closedByServer;
    }
    static bool saved(const hosttest::RawClient &c)
    {
        return c.received.startsWith("HTTP/1.1 200") && c.received.contains("<p class='answer'><b>Saved</b>");
    }

    QString storedInterval()
    {
        return iniValue(QString::fromUtf8(readBytes(root() + QStringLiteral("/Config/Vorlanta.ini"))),
                        QStringLiteral("Temperature"), QStringLiteral("CSVSampleInterval3"));
    }

    // The host's log, for failure messages.
    std::string hostLog() const
    {
        return QString::fromUtf8(readBytes(root() + QStringLiteral("/Data/host.log"))).right(3000).toStdString()
               + "\ncalls of COM2: " + std::to_string(m_proxy->calls());
    }

    // Runs the loop until nothing is held or due and no poll runs.
    bool settled()
    {
        return hosttest::runUntil([&] {
            const CoreState &core = ctx().core;
            return !InsideLoopWait(ctx()) && core.HeldWork.empty() && core.DueWork.empty() && !ctx().sensors.bStillPolling;
        }, 120000);
    }

    QTemporaryDir m_dir;
    PrivateOwserver m_daemon;
    std::unique_ptr<DelayingProxy> m_proxy;
    std::unique_ptr<host::EmbeddedHost> m_host;
    std::unique_ptr<hspi> m_plugin;
    OneWireServices *m_realBus = nullptr;
    std::unique_ptr<CountingBus> m_bus;
    quint16 m_port = 0;
    browsertest::Browser m_browser;
    bool m_browserStarted = false;
    QByteArray m_target;
};

// Three saves posted while a thermometer's reading waits (each call a
// second): each is answered "Saved" with its change on disk once that call
// has returned (not a bus poll and a re-prime per save, one after the
// other), and the three share one re-prime of the bus, run after them.
TEST_F(SlowBusSaveTest, ThreeSavesDuringAWaitAreAnsweredAfterItAndShareOneReprime)
{
    ASSERT_NO_FATAL_FAILURE(start());
    QList<QByteArray> forms;
    for (const char *v : {"7", "8", "9"}) {
        forms << interfaceForm(QString::fromLatin1(v));
        ASSERT_FALSE(forms.back().isEmpty()) << m_browser.error().toStdString();
    }
    // A thermometer's reading waits (its last call) until released.
    m_proxy->holdFrom("/temperature");
    std::vector<std::unique_ptr<hosttest::RawClient>> clients;
    int reprimesBefore = 0, callsBefore = 0, calls = 0, reprimesAtAnswer = 0;
    Script script;
    script.then([&] { return m_proxy->holding() && OneWireCallWaiting(ctx()); }, [&] {
        reprimesBefore = m_bus->reprimes;
        for (int i = 0; i < 3; ++i)
            clients.push_back(post(forms[i], "127.0.0.1"));
    });
    script.then([&] { return ctx().core.HeldRequests == 3; }, [&] {
        callsBefore = m_proxy->calls();
        m_proxy->release();
    });
    script.then([&] { return std::all_of(clients.begin(), clients.end(), [](const auto &c) { return answered(*c); }); },
                [&] {
                    calls = m_proxy->calls() - callsBefore;
                    reprimesAtAnswer = m_bus->reprimes;
                });
    ASSERT_TRUE(script.run(180000)) << "stopped before step " << script.reached() << "\n" << hostLog();
    for (const auto &c : clients)
        EXPECT_TRUE(saved(*c)) << c->received.right(400).constData();
    EXPECT_EQ(storedInterval(), QStringLiteral("\"9\""));
    // The reading was the device's last call: the saves ran right after
    // it, answered in the wait of the poll's next call (a poll of COM2
    // makes about six calls).
    EXPECT_LE(calls, 2) << "calls of COM2 before the three saves were answered";
    EXPECT_EQ(reprimesAtAnswer, reprimesBefore) << "a re-prime ran before the saves were answered";
    ASSERT_TRUE(settled());
    EXPECT_EQ(m_bus->reprimes, reprimesBefore + 1) << "one re-prime for the three saves";
}

// The demo's sensor database on a PostgreSQL server: the on/off rows taken
// during a poll (the demo switch changes at each poll of COM1) wait until
// the poll has ended, and the row writer's pass comes then, with COM2's next
// poll already due. Three saves posted while that next poll's first call
// waits are answered while the poll still runs, between two of its devices,
// as on a bus with no rows to write. (The poll started inside the wait of
// the writer's statement, where the open wait closed its safe points: the
// saves waited for the whole poll, the rows too.)
TEST_F(SlowBusSaveTest, SavesPostedAsAPollBeginsAfterTheRowWritersPassAreAnsweredWithinThatPoll)
{
    std::unique_ptr<PrivatePostgres> server;
    ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server, QStringLiteral("sensors")));
    if (IsSkipped())
        return;
    const QString iniPath = root() + QStringLiteral("/Config/Vorlanta.ini");
    QString ini = QString::fromUtf8(readBytes(iniPath));
    ASSERT_TRUE(ini.startsWith(QStringLiteral("[Temperature]\n")));
    ini.replace(0, 14, QStringLiteral("[Temperature]\nUseSQL=\"1\"\nSQLSource=\"%1\"\nDatabase=\"sensors\"\n")
                           .arg(server->source()));
    writeText(iniPath, ini);
    ASSERT_NO_FATAL_FAILURE(start());
    QList<QByteArray> forms;
    for (const char *v : {"7", "8", "9"}) {
        forms << interfaceForm(QString::fromLatin1(v));
        ASSERT_FALSE(forms.back().isEmpty()) << m_browser.error().toStdString();
    }
    // A poll of COM2 begins with its search's first call, "/".
    const auto pollsBegun = [&] { return int(m_proxy->paths().count("/")); };
    std::vector<std::unique_ptr<hosttest::RawClient>> clients;
    int poll = 0, callsAtPost = 0, callsAtAnswer = 0, pollAtAnswer = 0;
    bool pollingAtAnswer = false;
    Script script;
    // A minute of polls first: the tables are made, and the rows of a poll
    // have waited for its end long enough to be kept (the writer's pass then
    // tries them, a statement of its own).
    script.then([&] {
        return pollsBegun() >= 12 && m_proxy->paths().constLast() == "/" && m_proxy->inFlight() > 0;
    }, [&] {
        poll = pollsBegun();
        callsAtPost = m_proxy->calls();
        for (int i = 0; i < 3; ++i)
            clients.push_back(post(forms[i], "127.0.0.1"));
    });
    script.then([&] { return std::all_of(clients.begin(), clients.end(), [](const auto &c) { return answered(*c); }); },
                [&] {
                    callsAtAnswer = m_proxy->calls();
                    pollAtAnswer = pollsBegun();
                    pollingAtAnswer = ctx().sensors.bStillPolling;
                });
    ASSERT_TRUE(script.run(240000)) << "stopped before step " << script.reached() << "\n" << hostLog();
    for (const auto &c : clients)
        EXPECT_TRUE(saved(*c)) << c->received.right(400).constData();
    EXPECT_EQ(storedInterval(), QStringLiteral("\"9\""));
    EXPECT_TRUE(pollingAtAnswer && pollAtAnswer == poll)
        << "the saves posted at the start of poll " << poll << " were answered after it, with "
        << callsAtAnswer - callsAtPost << " calls of COM2 meanwhile (a poll makes "
        << (m_proxy->paths().size() ? m_proxy->paths().size() / std::max(1, pollsBegun()) : 0) << ")\n" << hostLog();
}

// A save of a user whose password is not yet remembered (the first
// signed-in request since the start: its key is derived on a worker)
// whose derivation ends while a call waits is held like any save, and its
// client gets its page once it ran: "Saved", not an empty answer.
TEST_F(SlowBusSaveTest, ASignedInSaveHeldInAWaitGetsItsPage)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const QByteArray form = interfaceForm(QStringLiteral("6"));
    ASSERT_FALSE(form.isEmpty()) << m_browser.error().toStdString();
    stop();
    const QByteArray password = "Tr0ub4dor & 3 horses";
    host::UserStore(root() + QStringLiteral("/Config/users.ini"))
        .addUser(QStringLiteral("alice"), QString::fromUtf8(password));
    ASSERT_NO_FATAL_FAILURE(start());

    m_proxy->hold(); // the waiting call waits until released
    std::unique_ptr<hosttest::RawClient> client;
    Script script;
    script.then([&] { return m_proxy->holding() && OneWireCallWaiting(ctx()); },
                [&] { client = post(form, "127.0.0.1", "alice:" + password); });
    // Held, or (the fault) answered at once.
    script.then([&] { return ctx().core.HeldRequests == 1 || answered(*client); }, [&] { m_proxy->release(); });
    script.then([&] { return answered(*client); }, [] {});
    ASSERT_TRUE(script.run(180000)) << "stopped before step " << script.reached() << "\n" << hostLog();
    EXPECT_TRUE(saved(*client)) << client->received.right(400).constData();
    EXPECT_EQ(storedInterval(), QStringLiteral("\"6\""));
}

// Past 32 held saves a save is refused at once (503 with Retry-After, a
// page that says the change was not saved and leads back to its form) and
// nothing of it applied; the 32 held are answered "Saved" once the wait is
// over.
TEST_F(SlowBusSaveTest, PastThirtyTwoHeldSavesASaveIsRefusedAndNotApplied)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Not the default (5): a missing key saved as its default stays missing.
    const QByteArray kept = interfaceForm(QStringLiteral("7"));
    const QByteArray refused = interfaceForm(QStringLiteral("33"));
    ASSERT_FALSE(kept.isEmpty() || refused.isEmpty()) << m_browser.error().toStdString();
    m_proxy->hold();
    std::vector<std::unique_ptr<hosttest::RawClient>> clients;
    std::unique_ptr<hosttest::RawClient> last;
    Script script;
    script.then([&] { return m_proxy->holding() && OneWireCallWaiting(ctx()); }, [&] {
        for (int i = 0; i < kMaxHeldRequests; ++i) {
            const QByteArray from = "127.0.5." + QByteArray::number(i + 1);
            clients.push_back(post(kept, from.constData()));
        }
    });
    script.then([&] { return ctx().core.HeldRequests == kMaxHeldRequests; },
                [&] { last = post(refused, "127.0.6.1"); });
    // Refused while the others are still held.
    script.then([&] { return answered(*last); }, [&] { m_proxy->release(); });
    script.then([&] { return std::all_of(clients.begin(), clients.end(), [](const auto &c) { return answered(*c); }); },
                [] {});
    ASSERT_TRUE(script.run(180000)) << "stopped before step " << script.reached() << "\n" << hostLog();
    EXPECT_TRUE(last->received.startsWith("HTTP/1.1 503")) << last->received.left(300).constData();
    EXPECT_TRUE(last->received.contains("Retry-After: ")) << last->received.left(300).constData();
    // It says the change was not saved and leads back to the form posted.
    EXPECT_TRUE(last->received.contains("Your change was not saved.")) << last->received.constData();
    EXPECT_TRUE(last->received.contains("<a href=\"/Temperature.asp?Page=interface\">Back to the form</a>"))
        << last->received.constData();
    for (const auto &c : clients)
        EXPECT_TRUE(saved(*c)) << c->received.right(300).constData();
    EXPECT_EQ(storedInterval(), QStringLiteral("\"7\""));
}

} // namespace
