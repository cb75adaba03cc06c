// The 1-Wire pieces of the window: the completion of adapter tags, the
// search on a simulated bus, and ticking the box.
#include "setupfixture.h"

#include "platform/onewire/onewireaccessprovider.h"
#include "sensors/onewirebus.h"
#include "ui/setup/onewiresetup.h"

#include <QDir>
#include <QFile>

namespace {

QString q(const char *s) { return QString::fromLatin1(s); }

SensorTable table(const QList<std::array<const char *, 3>> &entries)
{
    SensorTable t;
    t.resetToSpare();
    for (const auto &s : entries) {
        const int i = t.ubound();
        t.SerialNumber[i] = q(s[0]);
        t.SensorT05ID[i] = q(s[1]);
        t.SensorPort[i] = q(s[2]);
        t.appendSpare();
    }
    return t;
}

} // namespace

TEST(CompleteDSPortMap, CopiesTheFirstAdapterTagOfTheSameDevice)
{
    SensorTable t = table({
        {"26000006A2B3C405", "0", ""},         // gets USB2 from its humidity channel
        {"26000006A2B3C405H", "USB2", "USB2"},
        {"1D000004A2B3C405A", "0", ""},        // only board-tagged siblings: stays 0
        {"1D000004A2B3C405B", "00:5", ""},
        {"12000002A2B3C405S", "0", ""},        // the lower slot wins
        {"12000002A2B3C405S2", "97", "<COM1>"},
        {"12000002A2B3C405S3", "usb3", "USB3"},
        {"28000001A2B3C410", "00", ""},        // not exactly "0": untouched
        {"28000001A2B3C410T", "97", "COM2"},
    });
    CompleteDSPortMap(t);
    EXPECT_EQ(t.SensorT05ID[0], q("USB2"));
    EXPECT_EQ(t.SensorPort[0], q("USB2"));
    EXPECT_EQ(t.SensorT05ID[2], q("0"));
    EXPECT_EQ(t.SensorT05ID[4], q("97"));
    EXPECT_EQ(t.SensorPort[4], q("<COM1>"));
    EXPECT_EQ(t.SensorT05ID[7], q("00"));
}

class OneWireSetup : public SetupTest
{
protected:
    void writeConfig(const char *name, const QByteArray &text)
    {
        QDir(root.path()).mkpath(q("Config"));
        QFile f(QDir(root.path()).filePath(q("Config/") + q(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
};

TEST_F(OneWireSetup, SearchOnTheSimulatedBusWritesDSPortAtOnce)
{
    writeConfig("bus.ini", "[0000000000AAAA28]\ntemperature=20\n");
    // COM9 names an owserver that refuses: no adapter there. USB1 is never
    // probed.
    writeConfig("onewire.ini",
                "[Ports]\nCOM3=sim:bus.ini\nUSB1=sim:bus.ini\nUSB2=sim:bus.ini\nCOM9=owserver:127.0.0.1:1\n");
    ctx.sensors.OneWireProvider = std::make_unique<onewire::AccessProvider>(QDir(root.path()).filePath(q("Config")));
    ctx.sensors.Connected = true;
    SetupWindow &w = open();
    host.savedIni.clear();
    w.form().click(q("Poll9x9x"));
    EXPECT_EQ(w.form().text(q("DS9097CommPort")), q("<COM3>,USB2"));
    EXPECT_EQ(ctx.settings.DSPort, q("<COM3>,USB2"));
    EXPECT_EQ(host.savedIni, QStringList{q("Vorlanta.ini|Temperature|DSPort=\"<COM3>,USB2\"")});
    EXPECT_FALSE(ctx.sensors.Connected);
    EXPECT_FALSE(ctx.sensors.OneWireAdapter);
    w.cancel();
    EXPECT_EQ(temp(q("DSPort")), q("\"<COM3>,USB2\""));
}

// Clicked while a bus cycle is under way (the click arrives in its yield):
// the search does not wait for the cycle, which could only end after the
// click returns; it stores the list and leaves the adapter to the cycle.
TEST_F(OneWireSetup, SearchDuringABusCycleLeavesTheAdapterToTheCycle)
{
    writeConfig("bus.ini", "[0000000000AAAA28]\ntemperature=20\n");
    writeConfig("onewire.ini", "[Ports]\nCOM3=sim:bus.ini\nCOM4=sim:bus.ini\n");
    ctx.sensors.OneWireProvider = std::make_unique<onewire::AccessProvider>(QDir(root.path()).filePath(q("Config")));
    SetupWindow &w = open();
    ctx.settings.AdapterType = QStringLiteral("DS9097U");
    ASSERT_TRUE(SetAdapterPort(ctx, q("COM3")));
    ctx.sensors.bStillPolling = true;
    w.form().click(q("Poll9x9x"));
    EXPECT_EQ(w.form().text(q("DS9097CommPort")), q("<COM3>,COM4"));
    EXPECT_EQ(temp(q("DSPort")), q("\"<COM3>,COM4\""));
    EXPECT_TRUE(ctx.sensors.OneWireAdapter);
    EXPECT_TRUE(ctx.sensors.Connected);
    EXPECT_TRUE(ctx.sensors.AdapterReleaseAfterPoll);
    w.cancel();
}

TEST_F(OneWireSetup, SearchWithoutProviderEmptiesTheList)
{
    setTemp(q("DSPort"), q("COM1"));
    SetupWindow &w = open();
    w.form().click(q("Poll9x9x"));
    EXPECT_EQ(w.form().text(q("DS9097CommPort")), q(""));
    EXPECT_EQ(temp(q("DSPort")), q("\"\""));
}

TEST_F(OneWireSetup, TickingTheBoxRenewsTheProviderAndTicksTheDatabase)
{
    setTemp(q("UseDS9097"), q("true"));
    SetupWindow &w = open(); // the Click runs while loading
    EXPECT_TRUE(ctx.sensors.OneWireProvider);
    EXPECT_TRUE(prompter->messages.isEmpty());
    EXPECT_TRUE(w.form().checked(q("UseDatabase")));
    EXPECT_TRUE(w.form().enabled(q("Poll9x9x")));
    w.form().setChecked(q("UseDatabase"), false);
    w.form().setChecked(q("UseDS9097"), false);
    EXPECT_TRUE(w.form().checked(q("UseDatabase")));
    EXPECT_FALSE(w.form().enabled(q("Poll9x9x")));
}
