// 1-Wire adapter discovery on a fake library and on real backends.
#include "setupfixture.h"

#include "platform/onewire/onewireaccessprovider.h"
#include "platform/onewire/simulatedbus.h"
#include "web/setup/onewirediscovery.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

namespace {

// The library as the discovery sees it: a default port, the ports where an
// adapter answers (served by simulated buses), and every port asked.
class FakeLibrary : public onewire::OneWireAccessProvider
{
public:
    // The inner provider does the real work of making adapters; this class decides which ports may
    // reach it.
    explicit FakeLibrary(const QString &configDir) : m_inner(configDir) {}

    QString defaultPort;
    // Makes GetProperty throw, which is how a missing 1-Wire library looks to the search.
    bool failProperty = false;
    QStringList asked;

    // Both steps are needed: without the entry in m_answering getAdapter throws, and without the
    // backend the inner provider has no simulated bus for the port.
    void answerOn(const QString &port)
    {
        m_inner.setBackend(port, std::make_shared<onewire::SimulatedBus>());
        m_answering.insert(port);
    }
    // The search must find its ports by property and by name, so a call here fails the test.
    std::unique_ptr<onewire::DSPortAdapter> getDefaultAdapter() override
    {
        ADD_FAILURE() << "unexpected getDefaultAdapter";
        return nullptr;
    }
    std::unique_ptr<onewire::DSPortAdapter> getAdapter(const QString &adapter, const QString &port) override
    {
        // Noted before the outcome is decided, so tries that fail are listed too, in the form
        // "{DS9097U} COM5".
        asked << adapter + QLatin1Char(' ') + port;
        if (!m_answering.contains(port))
            throw platform::OneWireError(QStringLiteral("no adapter on ") + port);
        return m_inner.getAdapter(adapter, port);
    }
    QString GetProperty(const QString &name) override
    {
        // Asking for any other property fails as well, so a changed property name would look like
        // a missing library.
        if (failProperty || name != u"onewire.port.default")
            throw platform::OneWireError(QStringLiteral("no library"));
        return defaultPort;
    }

private:
    onewire::AccessProvider m_inner;
    QSet<QString> m_answering;
};

// Runs the search against a FakeLibrary owned by ctx and a temporary Config folder. Tests set up
// the library and, where needed, the port map, call PollOneWirePorts, and then compare the stored
// key, the running setting and the ports asked.
class DiscoveryTest : public SetupPageTest
{
protected:
    DiscoveryTest()
    {
        host.appPath = m_root.path();
        QDir(m_root.path()).mkpath(QStringLiteral("Config"));
        auto lib = std::make_unique<FakeLibrary>(configDir());
        // The plain pointer is taken before ownership moves to ctx; it stays valid as long as ctx
        // keeps this provider.
        library = lib.get();
        ctx.sensors.OneWireProvider = std::move(lib);
    }
    QString configDir() const { return m_root.path() + QStringLiteral("/Config"); }
    // Adds the section heading itself, so callers pass only "PORT=target" lines. The file is
    // closed on return and can be read straight away.
    void portMap(const QByteArray &text)
    {
        QFile f(configDir() + QStringLiteral("/onewire.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Ports]\n" + text);
    }
    QString stored() const { return host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("DSPort")); }

    QTemporaryDir m_root;
    FakeLibrary *library = nullptr;
};

TEST_F(DiscoveryTest, DefaultThenListedPortsThatAnswer)
{
    portMap("COM1=owserver:127.0.0.1:1\nCOM3=owserver:127.0.0.1:1\nCOM5=owserver:127.0.0.1:1\n"
            "USB2=owserver:127.0.0.1:1\n");
    // Lower case on purpose: the result must read <COM1>, and the listed COM1 must be recognised
    // as the same port and not tried a second time.
    library->defaultPort = QStringLiteral("com1");
    for (const char *p : {"COM1", "COM3", "USB2", "USB3"}) // USB3 answers but is not listed
        library->answerOn(QString::fromLatin1(p));
    // Set beforehand so that the check below can see the search clear it.
    ctx.sensors.Connected = true;
    PollOneWirePorts(ctx);
    // The default comes first in brackets, then the listed ports that answer. COM5 is listed but
    // silent, and USB3 answers but is not listed, so both are missing.
    EXPECT_EQ(ctx.settings.DSPort, QStringLiteral("<COM1>,COM3,USB2"));
    EXPECT_EQ(stored(), QStringLiteral("\"<COM1>,COM3,USB2\""));
    EXPECT_FALSE(ctx.sensors.Connected);
    EXPECT_FALSE(library->asked.contains(QStringLiteral("{DS9097U} COM1"))); // the default is not tried again
    // The adapter name follows from the kind of port: {DS9490} for USB and {DS9097U} for COM.
    EXPECT_TRUE(library->asked.contains(QStringLiteral("{DS9490} USB2")));
    EXPECT_TRUE(library->asked.contains(QStringLiteral("{DS9097U} COM5")));
}

TEST_F(DiscoveryTest, DefaultAloneAndOnUsb1)
{
    // No port map is written. The default is taken on the library's word without opening an
    // adapter, and the second search replaces the first result.
    library->defaultPort = QStringLiteral("COM2");
    PollOneWirePorts(ctx);
    EXPECT_EQ(stored(), QStringLiteral("\"<COM2>\""));
    library->defaultPort = QStringLiteral("USB1");
    PollOneWirePorts(ctx);
    EXPECT_EQ(stored(), QStringLiteral("\"<USB1>\""));
    EXPECT_TRUE(library->asked.isEmpty()); // nothing is listed in onewire.ini
}

TEST_F(DiscoveryTest, NoLibraryEmptiesTheSetting)
{
    host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("DSPort"),
                QStringLiteral("\"COM3\""));
    library->failProperty = true;
    PollOneWirePorts(ctx);
    EXPECT_EQ(stored(), QStringLiteral("\"\""));
    EXPECT_EQ(ctx.settings.DSPort, QString());
}

TEST_F(DiscoveryTest, RefusedWhileABusCycleRuns)
{
    // The setting and the library's default differ, so a search that ran in spite of the cycle
    // would change DSPort to another port.
    ctx.settings.DSPort = QStringLiteral("COM3");
    ctx.sensors.bStillPolling = true;
    library->defaultPort = QStringLiteral("COM1");
    PollOneWirePorts(ctx);
    EXPECT_EQ(ctx.settings.DSPort, QStringLiteral("COM3"));
    EXPECT_TRUE(host.savedIni.isEmpty());
    EXPECT_TRUE(library->asked.isEmpty());
    EXPECT_TRUE(logTexts().contains(QStringLiteral("PollOneWirePorts: a 1-Wire poll is running; ports not searched")));
}

// Real backends: a simulated bus on COM1 (the default) and USB2, the test
// owserver on COM3, a closed port on COM4.
TEST(DiscoveryIntegration, SimulatedBusesOwserverAndAClosedPort)
{
    const QString server = qEnvironmentVariable("VORLANTA_OWSERVER");
    // This test needs a running owserver, whose address comes from the environment; without it the
    // test is skipped, not failed.
    if (server.isEmpty())
        GTEST_SKIP() << "VORLANTA_OWSERVER is not set (scripts/test.sh starts an owserver --tester)";
    QTemporaryDir root;
    const QString config = root.path() + QStringLiteral("/Config");
    QDir().mkpath(config);
    for (const char *bus : {"com1.ini", "usb2.ini"}) {
        QFile f(config + QLatin1Char('/') + QLatin1String(bus));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[0000000000CCCC28]\ntemperature=20\n");
    }
    QFile map(config + QStringLiteral("/onewire.ini"));
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    // COM4 and USB5 must both drop out without stopping the search: the first leads to a closed
    // port, the second to a bus file that was not created.
    map.write("[Ports]\nCOM1=sim:com1.ini\nCOM3=owserver:" + server.toLatin1()
              + "\nUSB2=sim:usb2.ini\nCOM4=owserver:127.0.0.1:1\nUSB5=sim:missing.ini\n");
    // The file object lives until the end of the test, so it has to be closed here for the text to
    // be on disk before the search reads it.
    map.close();
    // Declared before ctx, which holds only a pointer to it, so the host is destroyed last.
    FakeHost host(root.path());
    PluginContext ctx;
    ctx.hs = &host;
    ctx.sensors.OneWireProvider = std::make_unique<onewire::AccessProvider>(config);
    PollOneWirePorts(ctx);
    EXPECT_EQ(host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("DSPort")),
              QStringLiteral("\"<COM1>,COM3,USB2\""));
}

} // namespace
