// When the host's state reaches the disk: device definitions at once,
// device values and the settings the plug-in rewrites as it runs only now
// and then (a poll every few seconds must not rewrite and sync files), and
// everything at shutdown. The clock is the test's.
#include "hosttestutil.h"
#include "platform/host/api/iniwritestatus.h"
#include "platform/host/embeddedhost.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using hosttest::readFile;
using hosttest::runUntil;
using hosttest::writeFile;

namespace {

const QString kIni = QStringLiteral("Vorlanta.ini");

class HostWrites : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(root() + "/Config");
        writeFile(root() + "/Config/Vorlanta.ini", "[Temperature]\nHouseCode=82\n");
        open();
        for (const char *dc : {"1", "2"}) {
            auto d = host->GetDeviceByRef(host->NewDeviceRef(QStringLiteral("Sensor ") + dc));
            d->setHc("R");
            d->setDC(dc);
        }
        ASSERT_TRUE(runUntil([&] { return !host->devices().hasUnsavedChanges(); })) << "the new device's save";
        writes.clear();
    }

    QString root() const { return m_dir.filePath("root"); }

    void open()
    {
        host = std::make_unique<host::EmbeddedHost>(root());
        host->log().setEcho(false);
        host->setClock([this] { return now; });
        host->open();
        host->devices().setSaveDelay(10);
        const auto spy = [this](const QString &path, const QByteArray &bytes, QString *error) {
            writes << QFileInfo(path).fileName();
            return host::writeFileWhole(path, bytes, error);
        };
        host->devices().setWriter(spy);
        host->ini().setWriter(spy);
    }

    // What a bus poll does to the host: new readings, a counter's history.
    void poll(int reading)
    {
        host->SetDeviceString("R1", QStringLiteral("%1 F").arg(reading));
        host->SetDeviceValue("R1", reading);
        host->setdevicestatus("R1", reading % 2 ? 2 : 3);
        host->SetDeviceLastChange("R1", now);
        host->SaveIniSettingLater("Temperature", "History_R1", QStringLiteral(";;1.5;;%1").arg(reading), kIni);
    }

    // Long enough for any save the host had planned after a change.
    void settle()
    {
        bool done = false;
        QTimer::singleShot(300, [&] { done = true; });
        runUntil([&] { return done; });
    }

    QTemporaryDir m_dir;
    QDateTime now{QDate(2026, 12, 14), QTime(10, 0)};
    QStringList writes; // before the host: its last save may still write
    std::unique_ptr<host::EmbeddedHost> host;
};

TEST_F(HostWrites, PollsThatOnlyChangeValuesWriteNothingUntilTheirIntervalIsOver)
{
    for (int i = 0; i < 4; ++i) {
        poll(70 + i);
        now = now.addSecs(10);
        settle();
    }
    EXPECT_TRUE(writes.isEmpty()) << writes.join(", ").toStdString();
    // Read back from memory meanwhile.
    EXPECT_EQ(host->DeviceString("R1"), "73 F");
    EXPECT_EQ(host->GetIniSetting("Temperature", "History_R1", "", kIni), ";;1.5;;73");

    // The settings a minute after their first deferred change, at the next
    // access; the devices five minutes after their last save.
    now = now.addSecs(25);
    EXPECT_EQ(host->GetIniSetting("Temperature", "HouseCode", "", kIni), "82");
    EXPECT_EQ(writes, QStringList{kIni});
    EXPECT_TRUE(readFile(root() + "/Config/Vorlanta.ini").contains("History_R1=;;1.5;;73"));
    poll(80);
    settle();
    EXPECT_EQ(writes, QStringList{kIni}) << "devices.json before its five minutes";
    now = now.addSecs(4 * 60);
    poll(81);
    ASSERT_TRUE(runUntil([&] { return writes.contains("devices.json"); })) << "the values' save after five minutes";
    EXPECT_TRUE(readFile(root() + "/Config/devices.json").contains("81 F"));
    EXPECT_FALSE(host->devices().hasUnsavedChanges());
}

struct DefinitionCase
{
    const char *name;
    std::function<void(host::EmbeddedHost &)> change;
};

class DefinitionChange : public HostWrites, public ::testing::WithParamInterface<DefinitionCase> {};

TEST_P(DefinitionChange, IsWrittenAtOnceWithThePendingValues)
{
    poll(75);
    settle();
    ASSERT_TRUE(writes.isEmpty());
    GetParam().change(*host);
    ASSERT_TRUE(runUntil([&] { return writes.contains("devices.json"); })) << "the definition's save";
    EXPECT_TRUE(readFile(root() + "/Config/devices.json").contains("75 F")) << "values go along";
    EXPECT_FALSE(host->devices().hasUnsavedChanges());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DefinitionChange,
    ::testing::Values(DefinitionCase{"Add", [](host::EmbeddedHost &h) { h.NewDeviceRef("Indoor"); }},
                      DefinitionCase{"Remove", [](host::EmbeddedHost &h) { h.DeleteDevice(h.DeviceExistsRef("R2")); }},
                      DefinitionCase{"Rename", [](host::EmbeddedHost &h) { h.GetDeviceByRef(h.DeviceExistsRef("R1"))->setName("Yard"); }},
                      DefinitionCase{"Type", [](host::EmbeddedHost &h) { h.GetDeviceByRef(h.DeviceExistsRef("R1"))->setDev_type_string("Rain"); }},
                      DefinitionCase{"Code", [](host::EmbeddedHost &h) { h.GetDeviceByRef(h.DeviceExistsRef("R1"))->setDC("9"); }}),
    [](const auto &info) { return std::string(info.param.name); });

// A settings write that cannot wait (the sensor map) takes the deferred
// changes of its file along; device values stay behind.
TEST_F(HostWrites, AnImmediateSettingsWriteTakesTheDeferredOnesAlongButNotDeviceValues)
{
    poll(75);
    host->SaveIniSetting("Database", "R1", "\"t28AA,0,1\"", kIni);
    EXPECT_EQ(writes, QStringList{kIni});
    const QByteArray ini = readFile(root() + "/Config/Vorlanta.ini");
    EXPECT_TRUE(ini.contains("History_R1=;;1.5;;75"));
    EXPECT_TRUE(ini.contains("R1=\"t28AA,0,1\""));
    EXPECT_TRUE(host->devices().hasUnsavedChanges());
}

// A save batch (a registration pass: a device and two map entries per new
// sensor) writes nothing while it lasts, however long the event loop runs,
// and at its end each file once, the devices first.
TEST_F(HostWrites, ASaveBatchWritesEachFileOnceAtItsEndDevicesFirst)
{
    {
        const host::SaveBatch batch(host.get());
        for (int n = 3; n < 40; ++n) {
            auto d = host->GetDeviceByRef(host->NewDeviceRef(QStringLiteral("Sensor %1").arg(n)));
            d->setHc("R");
            d->setDC(QString::number(n));
            host->SaveIniSetting("Devices", QStringLiteral("28AA%1").arg(n), QStringLiteral("\"R%1\"").arg(n), kIni);
            host->SaveIniSetting("Database", QStringLiteral("R%1").arg(n), "\"t,0,1\"", kIni);
            if (n % 10 == 0)
                settle(); // the device store's save delay passes meanwhile
        }
        EXPECT_EQ(host->GetIniSetting("Devices", "28AA39", "", kIni), "\"R39\"");
        EXPECT_TRUE(writes.isEmpty()) << writes.join(", ").toStdString();
    }
    EXPECT_EQ(writes, (QStringList{"devices.json", kIni}));
    EXPECT_TRUE(readFile(root() + "/Config/devices.json").contains("Sensor 39"));
    EXPECT_TRUE(readFile(root() + "/Config/Vorlanta.ini").contains("28AA39=\"R39\""));
    settle();
    EXPECT_EQ(writes.size(), 2) << writes.join(", ").toStdString();
}

// What a page's "Saved" waits for: a renamed device and a deferred setting
// are written at once, not a moment or a minute later.
TEST_F(HostWrites, WritePendingNowWritesWhatWouldWait)
{
    host->GetDeviceByRef(host->DeviceExistsRef("R1"))->setName("Yard");
    poll(75);
    EXPECT_EQ(host::WriteNowOrWhyNot(*host), QString());
    EXPECT_EQ(writes, (QStringList{"devices.json", kIni}));
    EXPECT_TRUE(readFile(root() + "/Config/devices.json").contains("Yard"));
    EXPECT_TRUE(readFile(root() + "/Config/Vorlanta.ini").contains("History_R1=;;1.5;;75"));
    EXPECT_FALSE(host->devices().hasUnsavedChanges());
}

TEST_F(HostWrites, ShutdownWritesThePendingStateAndARestartShowsIt)
{
    poll(77);
    settle();
    ASSERT_TRUE(writes.isEmpty());
    EXPECT_TRUE(host->shutdown());
    EXPECT_TRUE(writes.contains("devices.json"));
    EXPECT_TRUE(writes.contains(kIni));
    host.reset();

    open();
    EXPECT_EQ(host->DeviceString("R1"), "77 F");
    EXPECT_EQ(host->DeviceValue("R1"), 77);
    EXPECT_EQ(host->DeviceStatus("R1"), 2);
    EXPECT_EQ(host->devicelastchange("R1"), now);
    EXPECT_EQ(host->GetIniSetting("Temperature", "History_R1", "", kIni), ";;1.5;;77");
    EXPECT_EQ(host->GetIniSetting("Temperature", "HouseCode", "", kIni), "82");
}

// A hand edit of the file while a change waits is neither lost nor loses
// the change.
TEST_F(HostWrites, FileEditedWhileAChangeWaitsKeepsBoth)
{
    poll(75);
    QFile f(root() + "/Config/Vorlanta.ini");
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("[Group]\nDefault=\"None\"\n");
    f.close();
    // Seen once the kernel's notice of the edit has reached the event loop.
    EXPECT_TRUE(runUntil([&] { return host->GetIniSetting("Group", "Default", "", kIni) == "\"None\""; }));
    EXPECT_EQ(host->GetIniSetting("Temperature", "History_R1", "", kIni), ";;1.5;;75");
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_TRUE(host->shutdown());
    const QByteArray ini = readFile(root() + "/Config/Vorlanta.ini");
    EXPECT_TRUE(ini.contains("Default=\"None\""));
    EXPECT_TRUE(ini.contains("History_R1=;;1.5;;75"));
}

} // namespace
