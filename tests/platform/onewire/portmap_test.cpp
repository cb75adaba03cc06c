// onewire.ini: which backend serves which port, and what a broken file does.
#include "platform/onewire/onewireaccessprovider.h"
#include "platform/onewire/portmap.h"
#include "platform/onewire/simulatedbus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace onewire;

namespace {

// Tests how the text of onewire.ini becomes a map from port names to backends, and how
// AccessProvider acts on that map. The first tests parse single entries and whole texts in memory,
// with this folder as the base for simulated bus files. The later ones write real files into a
// temporary folder and go through the provider, up to reading a thermometer on a simulated bus.
// One rule runs through them: a port without an entry gets the local owserver, but a port with a
// broken entry is an error.
const QString kConfig = QStringLiteral("/srv/root/Config");

// One entry value and its expected result. For a refused value only name, value and ok count; the
// rest is filler. For an accepted one, kind decides whether host and port or simFile is compared.
struct EntryCase
{
    const char *name;
    const char *value;
    bool ok;
    PortTarget::Kind kind;
    const char *host;
    int port;
    const char *simFile;
};

void PrintTo(const EntryCase &c, std::ostream *os) { *os << c.name; }

class PortEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(PortEntry, ParsesOrRefuses)
{
    const EntryCase &c = GetParam();
    PortTarget target;
    QString error;
    // Fatal on a mismatch, because the target is not worth comparing when the verdict itself is
    // wrong. The parser's own error text is printed with the failure.
    ASSERT_EQ(parsePortTarget(QString::fromUtf8(c.value), kConfig, &target, &error), c.ok) << qPrintable(error);
    if (!c.ok) {
        EXPECT_FALSE(error.isEmpty());
        return;
    }
    EXPECT_EQ(target.kind, c.kind);
    if (c.kind == PortTarget::Kind::Owserver) {
        EXPECT_EQ(target.host, QString::fromUtf8(c.host));
        EXPECT_EQ(target.port, c.port);
    } else {
        EXPECT_EQ(target.simFile, QString::fromUtf8(c.simFile));
    }
}

using K = PortTarget::Kind;
INSTANTIATE_TEST_SUITE_P(
    Entries, PortEntry,
    ::testing::Values(
        EntryCase{"owserver_full", "owserver:127.0.0.1:4304", true, K::Owserver, "127.0.0.1", 4304, ""},
        EntryCase{"owserver_host_only", "owserver:onewire.local", true, K::Owserver, "onewire.local", 4304, ""},
        EntryCase{"owserver_port_only", "owserver::4305", true, K::Owserver, "127.0.0.1", 4305, ""},
        EntryCase{"owserver_bare", "owserver", true, K::Owserver, "127.0.0.1", 4304, ""},
        EntryCase{"owserver_ipv6", "owserver:[::1]:4310", true, K::Owserver, "::1", 4310, ""},
        EntryCase{"scheme_case", " OWSERVER:10.1.2.3:4304 ", true, K::Owserver, "10.1.2.3", 4304, ""},
        EntryCase{"sim_beside", "sim:demo-bus.ini", true, K::Simulated, "", 0, "/srv/root/Config/demo-bus.ini"},
        EntryCase{"sim_subfolder", "sim:buses/../b.ini", true, K::Simulated, "", 0, "/srv/root/Config/b.ini"},
        EntryCase{"port_too_big", "owserver:127.0.0.1:99999", false, K::Owserver, "", 0, ""},
        EntryCase{"port_zero", "owserver:127.0.0.1:0", false, K::Owserver, "", 0, ""},
        EntryCase{"host_with_space", "owserver:evil host:1", false, K::Owserver, "", 0, ""},
        EntryCase{"sim_escapes", "sim:../Data/x.ini", false, K::Simulated, "", 0, ""},
        EntryCase{"sim_absolute", "sim:/etc/passwd", false, K::Simulated, "", 0, ""},
        EntryCase{"sim_empty", "sim:", false, K::Simulated, "", 0, ""},
        EntryCase{"unknown_scheme", "serial:/dev/ttyS0", false, K::Owserver, "", 0, ""},
        EntryCase{"empty", "", false, K::Owserver, "", 0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PortMap, UnmappedPortGoesToTheLocalOwserverButABrokenOneDoesNot)
{
    // Port names are stored in upper case but found in any case: com1 is listed as COM1 and still
    // answers to com1.
    const PortMap map = parsePortMap(QStringLiteral("[Ports]\ncom1 = sim:a.ini\nCOM2=telnet:x\n"), kConfig);
    EXPECT_EQ(map.target(QStringLiteral("com1")).kind, PortTarget::Kind::Simulated);
    const PortTarget fallback = map.target(QStringLiteral("USB3"));
    EXPECT_EQ(fallback.kind, PortTarget::Kind::Owserver);
    EXPECT_EQ(fallback.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(fallback.port, 4304);
    // Falling back to the local owserver here would hide the mistake and talk to the wrong bus.
    // The broken port also stays in the order list below.
    EXPECT_THROW(map.target(QStringLiteral("COM2")), platform::OneWireError);
    EXPECT_EQ(map.order, (QStringList{"COM1", "COM2"}));
    EXPECT_EQ(map.errors.size(), 1);
}

TEST(PortMap, GarbageCostsOnlyItsOwnLines)
{
    // The first header lacks its bracket, so COM9 belongs to no section until the second [Ports]
    // opens one. After that come an empty key, a line without "=", a repeated COM1, a key with a
    // slash and lines of control characters. The test asks for at least five errors and leaves the
    // exact count open.
    QString garbage = QStringLiteral("\xFEFF[Ports\nCOM9=sim:lost.ini\n[Ports]\n=novalue\nnot a pair\n"
                                     "COM1=owserver::4400\nCOM1=owserver::4401\nC/OM3=sim:x.ini\n");
    garbage += QString::fromLatin1(QByteArray(64, '\x01')) + u'\n' + QChar(0) + QStringLiteral("\n");
    const PortMap map = parsePortMap(garbage, kConfig);
    ASSERT_TRUE(map.ports.contains(QStringLiteral("COM1")));
    EXPECT_EQ(map.ports.value(QStringLiteral("COM1")).port, 4400); // first entry kept
    EXPECT_FALSE(map.ports.contains(QStringLiteral("COM9")));      // under a broken header
    EXPECT_GE(map.errors.size(), 5);
}

TEST(PortMap, MissingFileMeansDefaultsAndNoErrors)
{
    QTemporaryDir dir;
    const PortMap map = loadPortMap(dir.path());
    EXPECT_TRUE(map.errors.isEmpty());
    EXPECT_EQ(map.target(QStringLiteral("COM1")).port, 4304);
}

TEST(PortMap, ProviderNamesTheFirstGoodPortAsDefault)
{
    QTemporaryDir dir;
    QFile ini(QDir(dir.path()).filePath(QStringLiteral("onewire.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // COM4 comes first but is broken, so the default must be USB2, the first usable entry in file
    // order, and not COM1.
    ini.write("[Ports]\nCOM4=bogus\nUSB2=sim:bus.ini\nCOM1=owserver\n");
    // Closing writes out the buffered text before the provider reads the file.
    ini.close();
    AccessProvider provider(dir.path());
    EXPECT_EQ(provider.GetProperty(QStringLiteral("onewire.port.default")), QStringLiteral("USB2"));
    EXPECT_EQ(provider.GetProperty(QStringLiteral("onewire.adapter.default")), QStringLiteral("{DS9490}"));
    EXPECT_THROW(provider.GetProperty(QStringLiteral("onewire.nonsense")), platform::OneWireError);
    EXPECT_EQ(provider.configErrors().size(), 1);
    // The sim file is missing: opening that port fails with a clear error.
    EXPECT_THROW(provider.getDefaultAdapter(), platform::OneWireError);
    EXPECT_THROW(provider.getAdapter(QStringLiteral("{DS9097U}"), QStringLiteral("COM4")), platform::OneWireError);
    // COM1 has a valid entry, unlike COM4 above, so a bad mapping cannot be the reason for this
    // refusal.
    EXPECT_THROW(provider.getAdapter(QStringLiteral("{DS1410E}"), QStringLiteral("COM1")), platform::OneWireError);
    // An unknown port name normally gets the local owserver, so a name with path characters has to
    // be refused before that fallback applies.
    EXPECT_THROW(provider.getAdapter(QStringLiteral("{DS9097U}"), QStringLiteral("../COM1")), platform::OneWireError);
}

TEST(PortMap, WithoutAnyFileTheDefaultPortIsCom1)
{
    QTemporaryDir dir;
    AccessProvider provider(dir.path());
    EXPECT_EQ(provider.GetProperty(QStringLiteral("onewire.port.default")), QStringLiteral("COM1"));
    EXPECT_EQ(provider.describePort(QStringLiteral("COM1")), QStringLiteral("owserver 127.0.0.1:4304"));
}

// Replaces the whole file, which is closed and flushed when f goes out of scope, so the text is on
// disk on return. A failed ASSERT leaves only this helper; the calling test runs on.
void writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    QFile f(QDir(dir.path()).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Goes the full way from port name to temperature: adapter, first device found, its container,
// then a fresh read. It expects a thermometer as the first device, which holds for the one-device
// buses used here. ASSERT cannot be used in a function that returns a value, hence EXPECT.
double readThermometer(AccessProvider &provider, const QString &port)
{
    auto adapter = provider.getAdapter(QStringLiteral("{DS9097U}"), port);
    EXPECT_TRUE(adapter->findFirstDevice());
    auto c = adapter->getDeviceContainer(adapter->getAddressAsString());
    auto &t = c->as<TemperatureContainer>();
    DeviceState s = c->readDevice();
    return t.getTemperature(s);
}

// A settings load re-reads the port map: a simulated bus whose mapping did
// not change must survive it (its outputs and missions are its state), a
// remapped port must get its new backend.
TEST(PortMap, ReloadKeepsUnchangedPortsAndRemakesChangedOnes)
{
    QTemporaryDir dir;
    writeFile(dir, QStringLiteral("a.ini"), "[0000000000AAAA28]\ntemperature=20\n");
    writeFile(dir, QStringLiteral("b.ini"), "[0000000000BBBB28]\ntemperature=30\n");
    // COM1 and COM2 start on the same file, so after the reload they differ only in whether their
    // mapping changed.
    writeFile(dir, QStringLiteral("onewire.ini"), "[Ports]\nCOM1=sim:a.ini\nCOM2=sim:a.ini\n");
    AccessProvider provider(dir.path());
    auto given = std::make_shared<SimulatedBus>();
    given->loadText(QStringLiteral("[0000000000CCCC28]\ntemperature=40\n"));
    provider.setBackend(QStringLiteral("COM3"), given);
    // Both ports are read before the files change, so their buses have already loaded the 20
    // degrees from a.ini.
    EXPECT_EQ(readThermometer(provider, QStringLiteral("COM1")), 20);
    EXPECT_EQ(readThermometer(provider, QStringLiteral("COM2")), 20);

    // The bus file changes, COM2 is remapped, COM3 is mapped in the file.
    writeFile(dir, QStringLiteral("a.ini"), "[0000000000AAAA28]\ntemperature=25\n");
    // Each outcome has its own number: COM1 would read 25 if its bus were rebuilt from the new
    // a.ini, and COM3 would read 30 if the file's mapping replaced the bus handed in through
    // setBackend().
    writeFile(dir, QStringLiteral("onewire.ini"), "[Ports]\nCOM1=sim:a.ini\nCOM2=sim:b.ini\nCOM3=sim:b.ini\nCOM4=junk\n");
    provider.reloadPortMap();
    EXPECT_EQ(readThermometer(provider, QStringLiteral("COM1")), 20); // the same bus object
    EXPECT_EQ(readThermometer(provider, QStringLiteral("COM2")), 30);
    EXPECT_EQ(readThermometer(provider, QStringLiteral("COM3")), 40); // given by the caller
    // The one error is COM4=junk, which shows that a reload also refreshes the error list and that
    // a bad line does not stop the other ports from working.
    EXPECT_EQ(provider.configErrors().size(), 1);
    EXPECT_THROW(provider.getAdapter(QStringLiteral("{DS9097U}"), QStringLiteral("COM4")), platform::OneWireError);
}

} // namespace
