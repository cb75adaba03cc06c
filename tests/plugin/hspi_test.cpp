/*
 * Drives the plugin's host-facing entry points against a fake host and checks the context they
 * leave behind, the lines in the host log and the calls made to the services. RegisterCallback
 * comes first in nearly every test, since it puts the host into the plugin's context; the init,
 * config and shutdown calls then work on that same context. Services are plain pointers in the
 * context, so tests plant mocks there and clear the pointers again before the mocks go out of
 * scope. Shutdown is checked for order as well as effect, and the end of the process is replaced
 * by a handler that only records it. The last tests cover the wait for a running poll, the
 * extraction of numbers from device texts and the learn prompt.
 */
#include "core/commandtimerform.h"
#include "plugin/hspi.h"
#include "core/version.h"
#include "core/services/databaseservices.h"
#include "sensors/onewirebus.h"
#include "core/services/serialservices.h"
#include "support/fakehost.h"
#include "core/services/setupservices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::InSequence;
using ::testing::Return;
using ::testing::StrictMock;

namespace {

// The tests wrap this in StrictMock, so a call without an expectation fails the test. That is how
// a shutdown with no port to close is shown not to close one.
class MockSerial : public SerialServices
{
public:
    MOCK_METHOD(bool, InitCommPort, (const QString &), (override));
    MOCK_METHOD(bool, InitQuasarPort, (const QString &), (override));
    MOCK_METHOD(bool, InitCK1610Port, (const QString &), (override));
    MOCK_METHOD(void, CloseCommPort, (const QString &), (override));
    MOCK_METHOD(void, TemperatureSend, (const QString &), (override));
    MOCK_METHOD(void, DoSendQueue, (), (override));
    MOCK_METHOD(void, SendRelayCommand, (const QString &), (override));
    MOCK_METHOD(void, CK1610Send, (const QString &), (override));
    MOCK_METHOD(void, RecordQuasarInfo, (), (override));
    MOCK_METHOD(void, loadEchoWindow, (), (override));
    MOCK_METHOD(void, showEchoWindow, (bool), (override));
    MOCK_METHOD(void, unloadEchoWindow, (), (override));
    MOCK_METHOD(QString, CommData, (), (const, override));
    MOCK_METHOD(void, setCommData, (const QString &), (override));
    MOCK_METHOD(bool, Freeze, (), (const, override));
    MOCK_METHOD(void, ScrollEchoWindows, (), (override));
    MOCK_METHOD(bool, echoOn, (), (const, override));
    MOCK_METHOD(void, shortenTemp05QuietTime, (), (override));
    MOCK_METHOD(void, askForSensorListOnce, (), (override));
};

class MockSetup : public SetupServices
{
public:
    MOCK_METHOD(void, showDialog, (bool), (override));
    MOCK_METHOD(void, unloadDialog, (), (override));
    MOCK_METHOD(void, setT05IDCaption, (int, const QString &), (override));
};

class MockDatabase : public DatabaseServices
{
public:
    MOCK_METHOD(void, Log_Temperature, (), (override));
    MOCK_METHOD(bool, Log_Data, (const QString &, const QString &, const QString &), (override));
    MOCK_METHOD(void, Log_Discrete, (const QString &, qint32), (override));
    MOCK_METHOD(void, Log_Thermocron, (const QString &, const QDateTime &, qint32, const QStringList &), (override));
    MOCK_METHOD(QString, NewTable, (const QString &, bool, bool), (override));
    MOCK_METHOD(QString, NewTablePrefixed, (const QString &, bool), (override));
    MOCK_METHOD(void, CreateTemperatureTable, (), (override));
};

// A callback object whose host application cannot be reached.
class NoHostCallback : public host::HostCallback
{
public:
    host::HsApplication *GetHSIface() override { return nullptr; }
    int GetNextFreeIOCode() override { return 0; }
    void ForceFront(quintptr) override {}
    // Registering a menu needs a host, so reaching this call at all fails the test.
    void RegisterMenu(const QString &, const QString &) override { ADD_FAILURE() << "menu without host"; }
};

class Plugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // invalid directory.
        ASSERT_TRUE(root.isValid());
        host.appPath = root.path();
        // A fixed clock makes date-derived values predictable: DebugDay must come out as 5.
        plugin.context().now = [] { return QDateTime(QDate(2026, 3, 5), QTime(7, 25, 12)); };
    }
    PluginContext &ctx() { return plugin.context(); }
    void setInMenu(const QString &value)
    {
        host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("InMenu"), value);
    }

    // Members are destroyed in reverse order, so the plugin goes before the host it holds a
    // pointer to, and the directory goes last.
    QTemporaryDir root;
    FakeHost host;
    hspi plugin;
};

// The leading number decides: 2 and above selects the newer calls and the 0x8000 base, while
// 1.7.44 does not. Texts that do not start with a digit, such as an empty one or "v2", count as an
// older host. One plugin is registered five times, so the empty version after "3.0" also shows
// that the earlier result is overwritten and not kept.
TEST_F(Plugin, HostVersionSelectsTheNewerCalls)
{
    struct Case { const char *version; bool v2; qint32 miscBase; };
    const Case cases[] = {
        {"1.7.44", false, 0}, {"2.5.0.0", true, 0x8000}, {"3.0", true, 0x8000}, {"", false, 0}, {"v2", false, 0},
    };
    for (const Case &c : cases) {
        host.version = QString::fromLatin1(c.version);
        plugin.RegisterCallback(&host);
        EXPECT_EQ(ctx().core.gHostV2, c.v2) << c.version;
        EXPECT_EQ(ctx().core.DeviceMiscBase, c.miscBase) << c.version;
    }
}

TEST_F(Plugin, RegisterCallbackKeepsTheHostAndAnnouncesTheVersion)
{
    // Both flags start out true so that the checks below can only pass if registration itself
    // resets them.
    ctx().core.PluginReady = true;
    ctx().settings.DebugLog = true;
    EXPECT_TRUE(plugin.RegisterCallback(&host).isNull());

    EXPECT_EQ(ctx().hs, &host);
    EXPECT_EQ(ctx().HostCallback, &host);
    EXPECT_EQ(ctx().PluginInstance, &plugin);
    EXPECT_FALSE(ctx().core.PluginReady);
    EXPECT_FALSE(ctx().settings.DebugLog);
    EXPECT_EQ(ctx().core.DebugDay, 5);
    ASSERT_FALSE(host.log.empty());
    EXPECT_EQ(host.log[0].source, QStringLiteral("Vorlanta"));
    EXPECT_EQ(host.log[0].text, QStringLiteral("Version ") + programVersion() + QStringLiteral(" Registered with host"));
}

TEST_F(Plugin, RegisterCallbackWithoutHostFails)
{
    NoHostCallback callback;
    EXPECT_THROW(plugin.RegisterCallback(&callback), platform::HostError);
    // A null callback and a callback without an application fail the same way, and neither attempt
    // may leave a host pointer behind.
    EXPECT_THROW(plugin.RegisterCallback(nullptr), platform::HostError);
    EXPECT_EQ(ctx().hs, nullptr);
}

TEST_F(Plugin, ControlSystemsFileIsNoticed)
{
    // The lookup is repeated at each registration, under the Config directory of the host's
    // application path. The second call must therefore see a file created after the first.
    plugin.RegisterCallback(&host);
    EXPECT_FALSE(ctx().core.ControlSystemsIniExists);

    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("Config")));
    QFile file(root.filePath(QStringLiteral("Config/qdzControlSystems.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Nothing was written, so an empty file is enough: existence alone sets the flag.
    file.close();
    plugin.RegisterCallback(&host);
    EXPECT_TRUE(ctx().core.ControlSystemsIniExists);
}

// An absent entry and an empty one differ: without the entry the menu is registered, with an empty
// value it is not. "True", the quoted "true" and "1" switch it on; other words such as "yes" leave
// it off.
TEST_F(Plugin, InMenuSwitchesTheMenuRegistration)
{
    struct Case { const char *value; bool registered; };
    const Case cases[] = {
        {nullptr, true}, {"True", true}, {"\"true\"", true}, {"1", true},
        {"False", false}, {"0", false}, {"yes", false}, {"", false},
    };
    for (const Case &c : cases) {
        // Each round gets its own host and plugin, because menus collected in an earlier round
        // would make the isEmpty check meaningless.
        FakeHost fresh;
        // A null value leaves the entry out of the ini altogether, which tests the default.
        if (c.value)
            fresh.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("InMenu"),
                         QString::fromLatin1(c.value));
        hspi p;
        p.RegisterCallback(&fresh);
        EXPECT_EQ(!fresh.menus.isEmpty(), c.registered) << (c.value ? c.value : "(absent)");
        if (!c.registered) {
            EXPECT_TRUE(p.context().web.MenuLinkBar.isEmpty());
        }
    }
}

TEST_F(Plugin, SecondStartEntryDoesNotStartAgain)
{
    plugin.RegisterCallback(&host);
    EXPECT_EQ(plugin.InitIO(0), QString());
    EXPECT_TRUE(ctx().core.InitIODone);
    EXPECT_TRUE(ctx().core.PluginReady);

    ctx().core.PluginReady = false; // would be set again by a second start-up
    EXPECT_EQ(plugin.InitIO(0), QString());
    // The second entry point still marks itself as done, but must not run the start-up that InitIO
    // already ran.
    EXPECT_EQ(plugin.InitIR(0), QString());
    EXPECT_TRUE(ctx().core.InitIRDone);
    EXPECT_FALSE(ctx().core.PluginReady);
}

// InitX10 does not run the start-up, yet it counts as the first entry. InitIO after it sets its
// own flag and still leaves PluginReady false.
TEST_F(Plugin, InitX10FirstLeavesThePluginWithoutStartUp)
{
    plugin.RegisterCallback(&host);
    EXPECT_EQ(plugin.InitX10(0), QString());
    EXPECT_EQ(plugin.InitIO(0), QString());
    EXPECT_TRUE(ctx().core.InitIODone);
    EXPECT_FALSE(ctx().core.PluginReady);
}

TEST_F(Plugin, SetupWindowIsModalOnNewerHosts)
{
    for (const char *version : {"1.7", "2.5"}) {
        StrictMock<MockSetup> setup;
        host.version = QString::fromLatin1(version);
        plugin.RegisterCallback(&host);
        ctx().services.setup = &setup;
        // The expected argument follows from the first digit: "1.7" must give showDialog(false),
        // "2.5" showDialog(true). The three calls are one from each Config method.
        const bool modal = version[0] == '2';
        EXPECT_CALL(setup, showDialog(modal)).Times(3);
        plugin.ConfigIO();
        plugin.ConfigX10();
        plugin.ConfigIR();
        // The mock dies at the end of this round while the fixture's plugin lives on, so the
        // pointer must not stay behind.
        ctx().services.setup = nullptr;
    }
}

// The port is closed only if the board is in use and has a port text; the second and third cases
// each lack one of the two.
TEST_F(Plugin, ShutdownWithoutAdapterEndsAtOnceInOrder)
{
    struct Case { bool useTemp05; const char *port; bool closes; };
    const Case cases[] = {{true, "3", true}, {true, "", false}, {false, "3", false}};
    for (const Case &c : cases) {
        hspi p;
        FakeHost fresh;
        p.RegisterCallback(&fresh);
        bool ended = false;
        p.setProcessEndHandler([&] { ended = true; });
        PluginContext &pc = p.context();
        pc.settings.UseTemp05 = c.useTemp05;
        pc.settings.Temp05CommPort = QString::fromLatin1(c.port);
        pc.sensors.bStillPolling = true; // no adapter held: nothing to wait for
        // One entry in each dictionary makes it visible that shutdown empties them.
        pc.sensors.DiscreteDictionary.insert(QStringLiteral("[5"), QStringLiteral("tbl5"));
        pc.sensors.SensorDictionary.insert(QStringLiteral("[5"), Sensor{});
        StrictMock<MockSerial> serial;
        StrictMock<MockSetup> setup;
        pc.services.serial = &serial;
        pc.services.setup = &setup;
        {
            // Expectations set while this object lives must be met in this order, even though the
            // call comes after the block: port first, then echo window, then setup dialog.
            InSequence order;
            if (c.closes)
                EXPECT_CALL(serial, CloseCommPort(QString::fromLatin1(c.port)));
            EXPECT_CALL(serial, unloadEchoWindow());
            EXPECT_CALL(setup, unloadDialog());
        }
        p.ShutdownIO();

        EXPECT_TRUE(pc.core.ShuttingDown);
        EXPECT_EQ(pc.sensors.DiscreteDictionary.size(), 0);
        EXPECT_EQ(pc.sensors.SensorDictionary.size(), 0);
        ASSERT_FALSE(fresh.log.empty());
        EXPECT_EQ(fresh.log.back().source, QStringLiteral("Vorlanta"));
        EXPECT_EQ(fresh.log.back().text, QStringLiteral("Return to HS following Shutdown"));
        EXPECT_FALSE(ended); // the process ends later, not inside the call
        pc.services.serial = nullptr;
        pc.services.setup = nullptr;
    }
}

// Error counts are saved while the board port is still open; the process
// ends 15 s later through the timer form, and only then.
TEST_F(Plugin, ShutdownSavesCountsFirstAndEndsTheProcessThroughTheTimerForm)
{
    // Both rounds differ in one point: the 15 s limit on waiting for a poll is armed only if a
    // poll is running. The timer that ends the process is armed in both.
    for (bool polling : {false, true}) {
        hspi p;
        FakeHost fresh(root.path());
        p.RegisterCallback(&fresh);
        p.InitIO(0);
        int ended = 0;
        p.setProcessEndHandler([&] { ++ended; });
        PluginContext &pc = p.context();
        CommAndTimerForm *form = pc.core.CommAndTimer.get();
        ASSERT_TRUE(form);
        SensorTable &list = pc.sensors.SensorList;
        // These lists run in parallel: index 0 describes one sensor in all of them, index 1 is a
        // blank row that shutdown must cope with.
        list.SerialNumber = {QStringLiteral("28AB00000000001A"), QString()};
        list.SerialDeviceCode = {QStringLiteral("[5"), QString()};
        list.SensorT05ID = {QStringLiteral("97"), QString()};
        list.SensorCalc = {QStringLiteral("0"), QString()};
        list.SensorAvg = {QString(), QString()};
        // The 4 is what must turn up in the file: "[5,97,0,0,0" becomes "[5,97,0,4,0", with the
        // other fields unchanged.
        list.SensorErrors = {4, 0};
        list.SensorResolution = {0, 0};
        // The entry as the file holds it: the stop puts the count into it.
        fresh.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Devices"), QStringLiteral("28AB00000000001A"),
                     QStringLiteral("\"[5,97,0,0,0\""));
        pc.settings.UseTemp05 = true;
        pc.settings.Temp05CommPort = QStringLiteral("3");
        pc.sensors.bStillPolling = polling;
        StrictMock<MockSerial> serial;
        pc.services.serial = &serial;
        // The ini is read inside the close call itself. A check after ShutdownIO returns would
        // pass even if the count were saved after closing the port.
        EXPECT_CALL(serial, CloseCommPort(QStringLiteral("3"))).WillOnce([&] {
            EXPECT_EQ(fresh.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Devices"),
                                QStringLiteral("28AB00000000001A")),
                      QStringLiteral("\"[5,97,0,4,0\""));
        });
        EXPECT_CALL(serial, unloadEchoWindow());

        p.ShutdownIO();
        EXPECT_EQ(form->ShutdownTimer.isRunning(), polling);
        EXPECT_EQ(form->ShutdownTimer.Interval(), polling ? 15000 : 0);
        EXPECT_TRUE(form->ShutdownIOTimer.isRunning());
        EXPECT_EQ(form->ShutdownIOTimer.Interval(), 15000);
        const int tick = form->MinuteTick();
        form->Timer1Elapsed(); // the main loop is idle from now on
        EXPECT_EQ(form->MinuteTick(), tick);
        EXPECT_EQ(ended, 0);
        // Called by hand in place of waiting 15 s; the end handler must run exactly once, and only
        // from here.
        form->ShutdownIOTimerElapsed();
        EXPECT_EQ(ended, 1);
        pc.services.serial = nullptr;
    }
}

TEST_F(Plugin, ShutdownBeforeRegistrationDoesNotCrash)
{
    // No host has been registered, so the host pointer is still null when shutdown runs.
    plugin.ShutdownIO();
    EXPECT_TRUE(ctx().core.ShuttingDown);
}

TEST(ShutdownWait, YieldsUntilThePollEnds)
{
    PluginContext ctx;
    ctx.sensors.bStillPolling = true;
    int ticks = 0;
    QObject owner;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &owner, [&] {
        // The flag is cleared from a timer callback, so the wait must keep processing events; a
        // wait that blocked the thread would never return.
        if (++ticks == 3)
            ctx.sensors.bStillPolling = false;
    });
    tick.start(5);
    WaitWhileStillPolling(ctx);
    EXPECT_FALSE(ctx.sensors.bStillPolling);
    EXPECT_EQ(ticks, 3); // other timers ran while waiting
}

// Digits inside a tag, such as those in color='#0000FF', must not be picked up. The number is
// returned as written, so "-.5" keeps its form, and a text without digits gives "0".
TEST_F(Plugin, NumbersFromDeviceTexts)
{
    plugin.RegisterCallback(&host);
    struct Case { const char *text; const char *number; };
    const Case cases[] = {
        {"<font color='#0000FF'>72.5&deg;F</font>", "72.5"}, {"Temp -3.25 C", "-3.25"},
        {"-.5", "-.5"}, {"no digits", "0"}, {"&nbsp;<b>12</b>&nbsp;%", "12"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(plugin.GetNumber(QString::fromUtf8(c.text)), QString::fromLatin1(c.number)) << c.text;

    host.addDevice(QStringLiteral("[5"));
    host.device(QStringLiteral("[5"))->value = 3;
    EXPECT_EQ(plugin.GetDeviceNumber(QStringLiteral("[5")), QStringLiteral("3"));
    // Once the device has a string, it wins over the numeric value 3 used above, and its tag is
    // skipped.
    host.device(QStringLiteral("[5"))->string = QStringLiteral("<img src='x.gif'> 41.2 %");
    EXPECT_EQ(plugin.GetDeviceNumber(QStringLiteral("[5")), QStringLiteral("41.2"));
}

TEST_F(Plugin, LearnPromptGoesToTheHostLog)
{
    plugin.RegisterCallback(&host);
    EXPECT_TRUE(plugin.LearnIR(1).isNull());
    EXPECT_TRUE(host.logged(QStringLiteral("Press OK to initiate the learn process on the Sample device.")));
}

} // namespace
