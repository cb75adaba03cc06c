/*
 * Runs InitHW() against a fake host in a temporary folder and checks what it leaves behind: flags,
 * timers, devices, web links, folders, log lines and the order of the recorded service calls. A
 * test first writes ini settings to the host, then calls InitHW(), then reads the context, the
 * host and the trace. A hook called by the settings load lets a test also look at states that hold
 * only in the middle of the start-up. Tests that need a further start build another context,
 * recorder and host and join them with connect().
 */
#include "core/commandtimerform.h"
#include "core/plugincontext.h"
#include "core/startup.h"
#include "recordingservices.h"
#include "support/fakehost.h"
#include "support/qtprint.h"
#include "support/testcontext.h"
#include "weather/geturlclass.h"
#include "web/framework/webservices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kIni = QStringLiteral("Vorlanta.ini");

// Members are built in the order they are declared, so the host and the context must stay above
// the recorder and the web object, which take the context in their constructors. Destruction runs
// the other way, and the context outlives both.
class StartUpTest : public ::testing::Test
{
protected:
    StartUpTest() : services(ctx), web(makeWebServices(ctx))
    {
        // This must come before the hook below is set: connect() puts an empty SetProcessPriority
        // in place, which would otherwise replace the one that writes the trace.
        connect(ctx, host);
        ctx.core.gHostV2 = true;
        // The status device test looks for this bit again in the misc value of the devices
        // created.
        ctx.core.DeviceMiscBase = 0x8000;
        // The settings load calls this first: the test sees the state then.
        ctx.settingsHooks.SetProcessPriority = [this](qint32) {
            services.trace << QStringLiteral("InitINIVariables");
            atSettingsLoad();
        };
    }
    // A further context on its own host, sharing the web links object.
    void connect(PluginContext &c, FakeHost &h)
    {
        wireContext(c, h).root(root.path()).web(web.get());
        c.settingsHooks.SetProcessPriority = [](qint32) {};
        // The clock stands still, so times stored during the start-up can be compared exactly with
        // ctx.now().
        c.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(7, 25, 12)); };
    }
    void setting(const char *key, const QString &value)
    {
        host.setIni(kIni, QStringLiteral("Temperature"), QString::fromLatin1(key), value);
    }
    QString path(const QString &relative) const { return root.filePath(relative); }
    // Opening for writing creates an empty file but not its folder, so the folder is made first.
    // The return type has to be void because ASSERT_TRUE returns without a value on failure.
    static void touch(const QString &file)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The calls of the start-up without the settings load's own.
    QStringList startUpCalls()
    {
        // The port calls depend on which interfaces a test switches on; dropping them leaves a
        // list that can be compared as a whole.
        QStringList calls = services.take();
        calls.removeIf([](const QString &c) { return c.startsWith(QLatin1String("InitCommPort"))
                                                     || c.startsWith(QLatin1String("InitQuasarPort")); });
        return calls;
    }

    QTemporaryDir root;
    FakeHost host;
    PluginContext ctx;
    RecordingServices services;
    std::unique_ptr<WebServices> web;
    // The default is an empty lambda, not an empty std::function, because the hook calls it in
    // each test and calling an empty std::function throws.
    std::function<void()> atSettingsLoad = [] {};
};

TEST_F(StartUpTest, ASecondStartEntryDoesNothing)
{
    // One flag is set per pass and cleared afterwards, which proves that each of the three is
    // enough by itself to turn the call away.
    for (bool *flag : {&ctx.core.InitIODone, &ctx.core.InitIRDone, &ctx.core.InitX10Done}) {
        *flag = true;
        EXPECT_EQ(InitHW(ctx), QString());
        *flag = false;
    }
    // The refused call must leave no trace: no timer form, no ready flag, no service call and no
    // log line.
    EXPECT_FALSE(ctx.core.CommAndTimer);
    EXPECT_FALSE(ctx.core.PluginReady);
    EXPECT_TRUE(services.trace.isEmpty());
    EXPECT_TRUE(host.log.empty());
}

TEST_F(StartUpTest, StepsRunInOrderAndTheReadyFlagComesLast)
{
    setting("UseRelay05", QStringLiteral("True"));
    setting("UseTemp05", QStringLiteral("True"));
    setting("Temp05CommPort", QStringLiteral("3"));
    setting("UseQuasar", QStringLiteral("True"));
    // The flag and the dictionary entry are left-overs planted here so that the checks during the
    // settings load can tell a reset from a value that was clear all along.
    ctx.core.ShuttingDown = true;
    ctx.sensors.DiscreteDictionary.insert(QStringLiteral("[5"), QStringLiteral("old"));
    atSettingsLoad = [this] {
        // The timer form runs, the plug-in is not ready, boards and database
        // rows are held off.
        EXPECT_TRUE(ctx.core.CommAndTimer);
        EXPECT_FALSE(ctx.core.PluginReady);
        EXPECT_FALSE(ctx.core.ShuttingDown);
        EXPECT_TRUE(ctx.serial.BusyServicingInterrupt);
        EXPECT_TRUE(ctx.database.schemaIsBeingChanged());
        EXPECT_TRUE(ctx.database.SkipNextLog);
        EXPECT_EQ(ctx.control.PriorTriggerUbound, -1);
        EXPECT_EQ(ctx.sensors.DiscreteDictionary.size(), 0);
    };

    EXPECT_EQ(InitHW(ctx), QString());
    // The settings load itself registers the Quasar board once more.
    EXPECT_EQ(startUpCalls(), (QStringList{
        "loadEchoWindow", "InitINIVariables", "RecordQuasarInfo", "GetPluginTriggers", "SendRelayCommand(S)",
        "TemperatureSend(VER)", "TemperatureSend(TMP)", "RecordQuasarInfo", "CreateActionStatusDevices"}));
    // These three had the opposite values during the settings load above, so the change happens
    // between the load and the return of InitHW().
    EXPECT_TRUE(ctx.core.PluginReady);
    EXPECT_FALSE(ctx.serial.BusyServicingInterrupt);
    EXPECT_FALSE(ctx.database.schemaIsBeingChanged());
    EXPECT_TRUE(ctx.serial.Relay05Started);
    EXPECT_TRUE(ctx.serial.DISPending);
    EXPECT_TRUE(ctx.control.ActionStatusDevicesPending);
    EXPECT_EQ(ctx.control.LimitCondition.size(), 13);
    EXPECT_EQ(ctx.control.ContinueOption.value(4), QStringLiteral("Forever"));
    // One hour before the fixed clock of 07:25:12, that is 06:25:12 on the same day.
    EXPECT_EQ(ctx.serial.Temp05LastReceived, ctx.now().addSecs(-3600));
    EXPECT_EQ(ctx.core.TracePath, path(QStringLiteral("VorlantaTrace.txt")));
    EXPECT_EQ(ctx.weather.SpawnedURLFile, path(QStringLiteral("Data/Vorlanta/~TempWeather.txt")));
    EXPECT_EQ(ctx.weather.LastForecastSample, ctx.now()); // no forecast: the start time
}

TEST_F(StartUpTest, TheCK1610GetsItsStartCommandWhenThereIsNoRelay05)
{
    setting("UseCK1610", QStringLiteral("True"));
    InitHW(ctx);
    // With no relay board the command carries a 0 behind the S; the test above, which has the
    // board, expects a plain S.
    EXPECT_TRUE(services.take().contains(QStringLiteral("SendRelayCommand(S0)")));
    EXPECT_FALSE(ctx.serial.Relay05Started);
}

// The settings load arms the form's timers and registers its event callback.
TEST_F(StartUpTest, TheSettingsLoadArmsTheTimerForm)
{
    // The value is stored with its quotes, and the load has to strip them before it reads the
    // number.
    setting("IterationInterval", QStringLiteral("\"5\""));
    setting("UseCK1610", QStringLiteral("True"));
    setting("CK1610SampleInterval", QStringLiteral("45"));
    setting("UseDS9097", QStringLiteral("True"));
    setting("DSPort", QStringLiteral("COM1"));
    setting("DS9097SwitchInterval", QStringLiteral("250"));
    host.setIni(kIni, QStringLiteral("Cals"), QStringLiteral("[5"), QStringLiteral("\"0\""));
    InitHW(ctx);
    const CommAndTimerForm &form = *ctx.core.CommAndTimer;
    // The settings differ in unit: 5 and 45 are seconds and become 5000 and 45000 ms, while the
    // switch interval of 250 is in milliseconds already and goes to Timer3 unchanged.
    EXPECT_EQ(form.ControlTimer.Interval(), 5000);
    EXPECT_TRUE(form.ControlTimer.isRunning());
    EXPECT_EQ(form.CK1610Timer.Interval(), 45000);
    EXPECT_TRUE(form.CK1610Timer.isRunning());
    EXPECT_EQ(form.Timer3.Interval(), 250);
    EXPECT_TRUE(form.Timer3.isRunning());
    EXPECT_EQ(host.eventSink, ctx.core.CommAndTimer->eventSink());
}

// The fetch object is made after the timer form, so its page loads have the
// form's 30-second timer: a load starts it and logs nothing.
TEST_F(StartUpTest, TheFetchObjectHasTheFormsTimer)
{
    InitHW(ctx);
    ASSERT_TRUE(ctx.weather.URLFetcher);
    const CommAndTimerForm &form = *ctx.core.CommAndTimer;
    // Checked before the load, so that the running timer afterwards can only come from GetURLIE().
    EXPECT_FALSE(form.IETimerFile.isRunning());
    EXPECT_EQ(ctx.weather.URLFetcher->GetURLIE(QStringLiteral("http://127.0.0.1:9/forecast")), QString());
    EXPECT_TRUE(form.IETimerFile.isRunning());
    EXPECT_EQ(form.IETimerFile.Interval(), 30000);
    EXPECT_FALSE(host.logged(QStringLiteral("GetURLIE")));
}

TEST_F(StartUpTest, HostVersionNumber)
{
    struct Case { const char *version; qint32 number; };
    // The number is first part * 10000 + second part * 1000 + third part: 1.7.44 gives 10000 +
    // 7000 + 44 = 17044. Letters behind digits are dropped (3b counts as 3), a part without digits
    // counts as 0, and fewer than three parts give 0 for the whole.
    const Case cases[] = {
        {"2.5.0.0", 25000}, {"1.7.44", 17044}, {"10.2.3b", 102003}, {"2.x.5", 20005}, {"3.0", 0}, {"", 0},
    };
    for (const Case &c : cases) {
        // Each version gets its own context, since a context that has been started once could
        // carry its state into the next case.
        PluginContext fresh;
        RecordingServices s(fresh);
        FakeHost h(root.path(), QString::fromLatin1(c.version));
        connect(fresh, h);
        InitHW(fresh);
        EXPECT_EQ(fresh.core.HostVersionNumber, c.number) << c.version;
    }
}

TEST_F(StartUpTest, StatusDevicesAreCreatedOnTheFirstHouseCodeAndExistingOnesKept)
{
    // House codes are stored as decimal character codes: 91 is '[' and 93 is ']'.
    setting("HouseCode", QStringLiteral("91"));
    setting("HouseCode2", QStringLiteral("93"));
    setting("TemperatureDeviceLocation", QStringLiteral("Cellar"));
    // One of the four devices exists beforehand with a count of 7, to show that the start-up
    // neither recreates nor resets it.
    host.addDevice(QStringLiteral("[62"), QStringLiteral("TEMP05 Error Count"));
    host.device(QStringLiteral("[62"))->value = 7;
    host.device(QStringLiteral("[62"))->string = QStringLiteral("7");

    InitHW(ctx);
    ASSERT_TRUE(ctx.core.PluginReady);
    EXPECT_EQ(ctx.settings.TemperatureHouse, QStringLiteral("["));
    EXPECT_TRUE(ctx.core.StatusDevicesExist);
    // The null entry stands for [62, the device added above; the loop leaves that index out.
    const char *names[] = {"Composite Error Rate", "DS9097 Error Count", nullptr, "Sensor Error Count"};
    for (int i : {0, 1, 3}) {
        const QString code = QStringLiteral("[%1").arg(60 + i);
        const FakeDevice *d = host.device(code);
        ASSERT_TRUE(d) << qPrintable(code);
        EXPECT_EQ(d->name, QString::fromLatin1(names[i]));
        EXPECT_EQ(d->location, QStringLiteral("Cellar"));
        EXPECT_EQ(d->typeString, QStringLiteral("Monitor"));
        EXPECT_EQ(d->iface, QStringLiteral("Vorlanta"));
        EXPECT_EQ(d->iotypeValue, 3);
        // Both bits must be set: 0x10 and the base 0x8000 from the fixture. Other bits are masked
        // out and may have any value.
        EXPECT_EQ(d->miscValue & (0x10 | 0x8000), 0x10 | 0x8000);
        EXPECT_EQ(d->value, 0);
        EXPECT_EQ(d->string, QString());
        EXPECT_EQ(d->lastChange, ctx.now());
    }
    EXPECT_EQ(host.device(QStringLiteral("[62"))->string, QStringLiteral("7"));
    // The baseline is taken from the value the kept device already had.
    EXPECT_EQ(ctx.database.ErrorCountBaseline, 7);
    // Three devices created plus the one that was there; a duplicate of [62 would make five.
    EXPECT_EQ(host.deviceTotal(), 4);
}

TEST_F(StartUpTest, WithoutAHouseCodeThereAreNoStatusDevices)
{
    InitHW(ctx);
    EXPECT_TRUE(ctx.core.PluginReady);
    EXPECT_FALSE(ctx.core.StatusDevicesExist);
    EXPECT_EQ(host.deviceTotal(), 0);
    // Without a first house code no second one is obtained or saved either.
    EXPECT_EQ(host.ini(kIni, QStringLiteral("Temperature"), QStringLiteral("HouseCode2")), QString());
}

TEST_F(StartUpTest, AMissingSecondHouseCodeIsObtainedAndSaved)
{
    // The fake host hands out this character as the free code; it must come back as the base code
    // and be saved as its decimal number, 93.
    host.nextFreeCode = ']';
    setting("HouseCode", QStringLiteral("91"));
    host.addDevice(QStringLiteral("[64"), QStringLiteral("Original Plugin Version"));
    host.device(QStringLiteral("[64"))->status = 2;
    InitHW(ctx);
    EXPECT_EQ(ctx.core.gBaseCode2, QStringLiteral("]"));
    EXPECT_EQ(host.ini(kIni, QStringLiteral("Temperature"), QStringLiteral("HouseCode2")), QStringLiteral("93"));
    EXPECT_EQ(host.device(QStringLiteral("[64"))->status, 3); // the version device shows off again
}

TEST_F(StartUpTest, ThePageFolderIsEmptiedOrCreatedAndTheDataFolderMade)
{
    touch(path(QStringLiteral("HTML/Vorl/chart1.png")));
    // A hidden file must go too, which is why the listing below asks for QDir::Hidden; without
    // that flag a left-over would not be noticed.
    touch(path(QStringLiteral("HTML/Vorl/.hidden")));
    touch(path(QStringLiteral("HTML/Vorl/keep/inner.png")));
    touch(path(QStringLiteral("HTML/motion/TEMP0.JPG"))); // shipped images and a user's files elsewhere stay
    touch(path(QStringLiteral("HTML/images/weather/32.gif")));
    touch(path(QStringLiteral("HTML/mine.html")));
    InitHW(ctx);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("Data/Vorlanta"))).isDir());
    EXPECT_EQ(QDir(path(QStringLiteral("HTML/Vorl"))).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("HTML/Vorl/keep/inner.png"))));
    for (const char *kept : {"HTML/motion/TEMP0.JPG", "HTML/images/weather/32.gif", "HTML/mine.html"})
        EXPECT_TRUE(QFile::exists(path(QString::fromLatin1(kept)))) << kept;

    // The second start uses an application folder with nothing in it, so the page folder has to be
    // created instead of emptied.
    QTemporaryDir fresh;
    PluginContext other;
    RecordingServices s(other);
    FakeHost h;
    connect(other, h);
    // Set after connect(), which wires the context with the fixture's own folder.
    h.appPath = fresh.path();
    InitHW(other);
    EXPECT_TRUE(QFileInfo(fresh.filePath(QStringLiteral("HTML/Vorl"))).isDir());
    EXPECT_TRUE(other.core.PluginReady);
}

// The fixture's host gets two links, the 1.7.44 host only one. The page itself is registered on
// both.
TEST_F(StartUpTest, WebLinksByHostVersion)
{
    setting("LinkText", QStringLiteral("Weather"));
    InitHW(ctx);
    ASSERT_EQ(host.links.size(), 2u);
    EXPECT_EQ(host.links[0]->link, QStringLiteral("/Temperature.asp?Page=trend"));
    EXPECT_EQ(host.links[0]->linktext, QStringLiteral("Weather"));
    EXPECT_EQ(host.links[0]->page_title, QStringLiteral("Trends"));
    EXPECT_EQ(host.links[1]->link, QStringLiteral("/Temperature.asp?Page=interface"));
    EXPECT_EQ(host.links[1]->page_title, QStringLiteral("Interface Setup"));
    EXPECT_TRUE(host.pages.contains(QStringLiteral("/Temperature.asp")));

    FakeHost older(root.path(), QStringLiteral("1.7.44"));
    PluginContext other;
    RecordingServices s(other);
    connect(other, older);
    InitHW(other);
    ASSERT_EQ(older.links.size(), 1u);
    // LinkText was set on the fixture's host only, so this one shows the default text.
    EXPECT_EQ(older.links[0]->linktext, QStringLiteral("Vorlanta"));
    EXPECT_TRUE(older.pages.contains(QStringLiteral("/Temperature.asp")));
}

TEST_F(StartUpTest, ADatabaseNotYetNamedIsReportedAndStartUpCompletes)
{
    setting("UseDatabase", QStringLiteral("True"));
    setting("Database", QStringLiteral("\"\""));
    // The relay board is switched on to show that its last states are still reported, all eight as
    // off, when there is no database to read them from.
    setting("UseRelay05", QStringLiteral("True"));
    InitHW(ctx);
    EXPECT_TRUE(host.logged(QStringLiteral("Database for sensor data collection has not yet been specified")));
    EXPECT_TRUE(host.logged(QStringLiteral("Last Known Relay05 States are off,off,off,off,off,off,off,off")));
    EXPECT_TRUE(ctx.core.PluginReady);
    EXPECT_FALSE(ctx.database.DatabaseCreated);
}

// A host that fails device calls makes step 13 fail. Before the database
// checks have run against anything, that ends the start-up; after the
// forecast check it is only logged.
TEST_F(StartUpTest, AFailingStepEndsTheStartUpUnlessTheDatabaseChecksMadeItLenient)
{
    // The two passes differ only in the UseForecast setting, so the different outcomes come from
    // the forecast check.
    for (bool forecast : {false, true}) {
        FakeHost h;
        PluginContext c;
        RecordingServices s(c);
        connect(c, h);
        if (forecast)
            h.setIni(kIni, QStringLiteral("Temperature"), QStringLiteral("UseForecast"), QStringLiteral("True"));
        // Device calls fail from the end of the settings load on.
        c.settingsHooks.SetDS2408SwitchMask = [&h] { h.failDeviceCalls = true; };
        InitHW(c);
        EXPECT_TRUE(c.core.CommAndTimer); // the timers run either way
        EXPECT_EQ(c.core.PluginReady, forecast);
        // The boards are released only after the failing step, so a start-up that ends there
        // leaves them held off.
        EXPECT_EQ(c.serial.BusyServicingInterrupt, !forecast);
        EXPECT_TRUE(h.logged(QStringLiteral(" InitHW: on line 13"))) << forecast;
        // This call is the last in the order checked above; its presence shows that the steps
        // after the failure ran.
        EXPECT_EQ(s.take().contains(QStringLiteral("CreateActionStatusDevices")), forecast);
    }
}

} // namespace
