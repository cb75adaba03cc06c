#include "core/commandtimerform.h"
#include "core/plugincontext.h"
#include "core/startup.h"
#include "recordingservices.h"
#include "support/fakehost.h"
#include "support/qtprint.h"
#include "web/framework/webservices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kIni = QStringLiteral("Vorlanta.ini");

class StartUpTest : public ::testing::Test
{
protected:
    StartUpTest() : services(ctx), web(makeWebServices(ctx))
    {
        host.appPath = root.path();
        ctx.hs = &host;
        ctx.HostCallback = &host;
        ctx.core.gHostV2 = true;
        ctx.core.DeviceMiscBase = 0x8000;
        ctx.services.web = web.get();
        ctx.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(7, 25, 12)); };
        // The settings load as far as these tests need it.
        ctx.core.hooks.InitINIVariables = [this] {
            services.trace << QStringLiteral("InitINIVariables");
            settingsLoad();
        };
        ctx.core.hooks.CheckDatabasesAtStartup = [this] { services.trace << QStringLiteral("CheckDatabases"); };
    }
    QString path(const QString &relative) const { return root.filePath(relative); }
    static void touch(const QString &file)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    QTemporaryDir root;
    FakeHost host;
    PluginContext ctx;
    RecordingServices services;
    std::unique_ptr<WebServices> web;
    std::function<void()> settingsLoad = [] {};
};

TEST_F(StartUpTest, ASecondStartEntryDoesNothing)
{
    for (bool *flag : {&ctx.core.InitIODone, &ctx.core.InitIRDone, &ctx.core.InitX10Done}) {
        *flag = true;
        EXPECT_EQ(InitHW(ctx), QString());
        *flag = false;
    }
    EXPECT_FALSE(ctx.core.CommAndTimer);
    EXPECT_FALSE(ctx.core.PluginReady);
    EXPECT_TRUE(services.trace.isEmpty());
    EXPECT_TRUE(host.log.empty());
}

TEST_F(StartUpTest, StepsRunInOrderAndTheReadyFlagComesLast)
{
    ctx.core.ShuttingDown = true;
    ctx.sensors.DiscreteDictionary.insert(QStringLiteral("[5"), QStringLiteral("old"));
    settingsLoad = [this] {
        // The timer form runs, the plug-in is not ready, boards and database
        // rows are held off.
        EXPECT_TRUE(ctx.core.CommAndTimer);
        EXPECT_FALSE(ctx.core.PluginReady);
        EXPECT_FALSE(ctx.core.ShuttingDown);
        EXPECT_TRUE(ctx.serial.BusyServicingInterrupt);
        EXPECT_TRUE(ctx.database.databaseSchemaIsBeingChanged);
        EXPECT_TRUE(ctx.database.SkipNextLog);
        EXPECT_EQ(ctx.sensors.DiscreteDictionary.size(), 0);
        ctx.settings.UseRelay05 = true;
        ctx.settings.UseTemp05 = true;
        ctx.settings.UseQuasar = true;
    };
    ctx.core.hooks.CheckDatabasesAtStartup = [this] {
        services.trace << QStringLiteral("CheckDatabases");
        EXPECT_EQ(ctx.control.PriorTriggerUbound, -1);
    };

    EXPECT_EQ(InitHW(ctx), QString());
    EXPECT_EQ(services.take(), (QStringList{
        "loadEchoWindow", "InitINIVariables", "GetPluginTriggers", "CheckDatabases", "SendRelayCommand(S)",
        "TemperatureSend(VER)", "TemperatureSend(TMP)", "RecordQuasarInfo", "CreateActionStatusDevices"}));
    EXPECT_TRUE(ctx.core.PluginReady);
    EXPECT_FALSE(ctx.serial.BusyServicingInterrupt);
    EXPECT_FALSE(ctx.database.databaseSchemaIsBeingChanged);
    EXPECT_TRUE(ctx.serial.Relay05Started);
    EXPECT_TRUE(ctx.serial.DISPending);
    EXPECT_TRUE(ctx.control.ActionStatusDevicesPending);
    EXPECT_EQ(ctx.control.LimitCondition.size(), 13);
    EXPECT_EQ(ctx.control.ContinueOption.value(4), QStringLiteral("Forever"));
    EXPECT_EQ(ctx.serial.Temp05LastReceived, ctx.now().addSecs(-3600));
    EXPECT_EQ(ctx.core.TracePath, path(QStringLiteral("VorlantaTrace.txt")));
    EXPECT_EQ(ctx.weather.SpawnedURLFile, path(QStringLiteral("Data/Vorlanta/~TempWeather.txt")));
    EXPECT_TRUE(host.log.empty());
}

TEST_F(StartUpTest, TheCK1610GetsItsStartCommandWhenThereIsNoRelay05)
{
    settingsLoad = [this] { ctx.settings.UseCK1610 = true; };
    InitHW(ctx);
    EXPECT_TRUE(services.take().contains(QStringLiteral("SendRelayCommand(S0)")));
    EXPECT_FALSE(ctx.serial.Relay05Started);
}

TEST_F(StartUpTest, HostVersionNumber)
{
    struct Case { const char *version; qint32 number; };
    const Case cases[] = {
        {"2.5.0.0", 25000}, {"1.7.44", 17044}, {"10.2.3b", 102003}, {"2.x.5", 20005}, {"3.0", 0}, {"", 0},
    };
    for (const Case &c : cases) {
        PluginContext fresh;
        RecordingServices s(fresh);
        fresh.services.web = web.get();
        FakeHost h(root.path(), QString::fromLatin1(c.version));
        fresh.hs = &h;
        fresh.HostCallback = &h;
        InitHW(fresh);
        EXPECT_EQ(fresh.core.HostVersionNumber, c.number) << c.version;
    }
}

TEST_F(StartUpTest, StatusDevicesAreCreatedOnTheFirstHouseCodeAndExistingOnesKept)
{
    settingsLoad = [this] {
        ctx.core.gBaseCode = QStringLiteral("[");
        ctx.core.gBaseCode2 = QStringLiteral("]");
        ctx.settings.TemperatureHouse = QStringLiteral("[");
        ctx.settings.TemperatureDeviceLocation = QStringLiteral("Cellar");
    };
    host.addDevice(QStringLiteral("[62"), QStringLiteral("TEMP05 Error Count"));
    host.device(QStringLiteral("[62"))->value = 7;
    host.device(QStringLiteral("[62"))->string = QStringLiteral("7");

    InitHW(ctx);
    ASSERT_TRUE(ctx.core.PluginReady);
    EXPECT_TRUE(ctx.core.StatusDevicesExist);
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
        EXPECT_EQ(d->miscValue & (0x10 | 0x8000), 0x10 | 0x8000);
        EXPECT_EQ(d->value, 0);
        EXPECT_EQ(d->string, QString());
        EXPECT_EQ(d->lastChange, ctx.now());
    }
    EXPECT_EQ(host.device(QStringLiteral("[62"))->string, QStringLiteral("7"));
    EXPECT_EQ(ctx.database.ErrorCountBaseline, 7);
    EXPECT_EQ(host.deviceTotal(), 4);
}

TEST_F(StartUpTest, WithoutAHouseCodeThereAreNoStatusDevices)
{
    InitHW(ctx);
    EXPECT_TRUE(ctx.core.PluginReady);
    EXPECT_FALSE(ctx.core.StatusDevicesExist);
    EXPECT_EQ(host.deviceTotal(), 0);
    EXPECT_EQ(host.ini(kIni, QStringLiteral("Temperature"), QStringLiteral("HouseCode2")), QString());
}

TEST_F(StartUpTest, AMissingSecondHouseCodeIsObtainedAndSaved)
{
    host.nextFreeCode = ']';
    settingsLoad = [this] { ctx.core.gBaseCode = QStringLiteral("["); };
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
    touch(path(QStringLiteral("HTML/Vorl/.hidden")));
    touch(path(QStringLiteral("HTML/Vorl/keep/inner.png")));
    InitHW(ctx);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("Data/Vorlanta"))).isDir());
    EXPECT_EQ(QDir(path(QStringLiteral("HTML/Vorl"))).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("HTML/Vorl/keep/inner.png"))));

    QTemporaryDir fresh;
    PluginContext other;
    RecordingServices s(other);
    other.services.web = web.get();
    FakeHost h(fresh.path());
    other.hs = &h;
    other.HostCallback = &h;
    InitHW(other);
    EXPECT_TRUE(QFileInfo(fresh.filePath(QStringLiteral("HTML/Vorl"))).isDir());
    EXPECT_TRUE(other.core.PluginReady);
}

TEST_F(StartUpTest, WebLinksByHostVersion)
{
    host.setIni(kIni, QStringLiteral("Temperature"), QStringLiteral("LinkText"), QStringLiteral("Weather"));
    InitHW(ctx);
    ASSERT_EQ(host.links.size(), 2u);
    EXPECT_EQ(host.links[0]->link, QStringLiteral("/Temperature.asp?Page=trend"));
    EXPECT_EQ(host.links[0]->linktext, QStringLiteral("Weather"));
    EXPECT_EQ(host.links[0]->page_title, QStringLiteral("Trends"));
    EXPECT_EQ(host.links[1]->link, QStringLiteral("/Temperature.asp?Page=interface"));
    EXPECT_EQ(host.links[1]->page_title, QStringLiteral("Interface Setup"));

    FakeHost older(root.path(), QStringLiteral("1.7.44"));
    PluginContext other;
    RecordingServices s(other);
    other.services.web = web.get();
    other.hs = &older;
    other.HostCallback = &older;
    InitHW(other);
    ASSERT_EQ(older.links.size(), 1u);
    EXPECT_EQ(older.links[0]->linktext, QStringLiteral("Vorlanta"));
}

// A host that fails device calls makes step 13 fail. Before the database
// checks have run against anything, that ends the start-up; after the
// forecast check it is only logged.
TEST_F(StartUpTest, AFailingStepEndsTheStartUpUnlessTheDatabaseChecksMadeItLenient)
{
    for (bool forecast : {false, true}) {
        FakeHost h(root.path());
        h.failDeviceCalls = true;
        PluginContext c;
        RecordingServices s(c);
        c.services.web = web.get();
        c.hs = &h;
        c.HostCallback = &h;
        c.core.hooks.InitINIVariables = [&c, forecast] { c.settings.UseForecast = forecast; };
        InitHW(c);
        EXPECT_TRUE(c.core.CommAndTimer); // the timers run either way
        EXPECT_EQ(c.core.PluginReady, forecast);
        EXPECT_EQ(c.serial.BusyServicingInterrupt, !forecast);
        EXPECT_TRUE(h.logged(QStringLiteral(" InitHW: on line 13"))) << forecast;
        EXPECT_EQ(s.take().contains(QStringLiteral("CreateActionStatusDevices")), forecast);
    }
}

} // namespace
