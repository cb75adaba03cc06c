// The 1-Wire pieces of the window: the completion of adapter tags, the port
// list of the search, the search on a simulated bus, and ticking the box.
#include "setupfixture.h"

#include "platform/onewire/onewireaccessprovider.h"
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

TEST(PollPortList, DefaultFirstThenAnsweringPorts)
{
    struct Case
    {
        const char *name;
        std::optional<QString> def;
        QStringList answering;
        const char *list;
    };
    const Case cases[] = {
        {"no provider", std::nullopt, {q("COM2")}, ""},
        {"default COM1 with COM3 and USB2", q("com1"), {q("COM1"), q("COM3"), q("USB2")}, "<COM1>,COM3,USB2"},
        {"default is not probed again", q("COM3"), {q("COM3")}, "<COM3>"},
        {"USB1 default is listed", q("USB1"), {}, "<USB1>"},
        {"adapter on USB1 is found", q("COM1"), {q("USB1")}, "<COM1>,USB1"},
        {"empty default, nothing found", q(""), {}, ""},
        {"empty default, COM2 found", q(""), {q("COM2")}, "<>,COM2"},
    };
    for (const Case &c : cases) {
        QStringList probed;
        const AdapterProbe probe = [&](const QString &adapter, const QString &port) {
            probed << port;
            EXPECT_EQ(adapter, port.startsWith(q("COM")) ? q("{DS9097U}") : q("{DS9490}"));
            return c.answering.contains(port);
        };
        EXPECT_EQ(PollPortList(c.def, probe), q(c.list)) << c.name;
        if (c.def) {
            EXPECT_FALSE(probed.contains(c.def->toUpper())) << c.name;
        }
    }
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
    // COM9 names an owserver that refuses: no adapter there.
    writeConfig("onewire.ini", "[Ports]\nCOM3=sim:bus.ini\nUSB1=sim:bus.ini\nCOM9=owserver:127.0.0.1:1\n");
    ctx.sensors.OneWireProvider = std::make_unique<onewire::AccessProvider>(QDir(root.path()).filePath(q("Config")));
    ctx.sensors.Connected = true;
    SetupWindow &w = open();
    host.savedIni.clear();
    w.form().click(q("Poll9x9x"));
    EXPECT_EQ(w.form().text(q("DS9097CommPort")), q("<COM3>,USB1"));
    EXPECT_EQ(ctx.settings.DSPort, q("<COM3>,USB1"));
    EXPECT_EQ(host.savedIni, QStringList{q("Vorlanta.ini|Temperature|DSPort=\"<COM3>,USB1\"")});
    EXPECT_FALSE(ctx.sensors.Connected);
    EXPECT_FALSE(ctx.sensors.OneWireAdapter);
    w.cancel();
    EXPECT_EQ(temp(q("DSPort")), q("\"<COM3>,USB1\""));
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
