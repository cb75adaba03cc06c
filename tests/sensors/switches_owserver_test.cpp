// The switch readers and one output through the real owserver backend
// (VORLANTA_OWSERVER, started by scripts/test.sh with the tester devices,
// families 05, 12, 29 and 3A among them).
#include "platform/onewire/containers.h"
#include "sensors/onewireoutputs.h"
#include "sensors/onewirereaders.h"
#include "owservertest.h"
#include "switchfixture.h"

#include <QDir>
#include <QFile>

namespace {

// Replaces the simulated bus of the base fixture with an adapter that talks to owserver. SetUp has
// a fixed order: the port mapping, the provider that reads it, the open adapter, and then the
// search for addresses.
class OwserverSwitches : public SwitchFixture
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_OWSERVER(address)
        ASSERT_TRUE(MapCom1ToOwserver(dir.path(), address));
        // Built after the mapping is in place, since it takes its configuration from that
        // directory.
        auto p = std::make_unique<onewire::AccessProvider>(dir.path());
        ASSERT_TRUE(p->configErrors().isEmpty());
        // The raw pointer is kept before ownership moves to the context. It replaces the pointer
        // to the base fixture's provider, which goes away with the assignment below.
        provider = p.get();
        ctx.sensors.OneWireProvider = std::move(p);
        openOnePort();
        addresses = SearchAll(*ctx.sensors.OneWireAdapter);
        ASSERT_FALSE(addresses.isEmpty());
    }

    QString first(const char *family) const { return FirstOfFamily(addresses, family); }

    // What the library reports for a channel, to compare the devices with.
    bool libraryReads(const QString &address, int channel, bool latch)
    {
        // Makes its own read through the library, past the code under test. With latch set it
        // gives the output's state, otherwise the level at the pin.
        auto c = ctx.sensors.OneWireAdapter->getDeviceContainer(address);
        auto &sw = c->as<onewire::SwitchContainer>();
        onewire::DeviceState s = c->readDevice();
        return latch ? sw.getLatchState(channel, s) : sw.getLevel(channel, s);
    }

    QStringList addresses;
};

TEST_F(OwserverSwitches, EverySwitchFamilyIsRead)
{
    const QString ds2405 = first("05"), ds2406 = first("12"), ds2413 = first("3A"), ds2408 = first("29");
    if (ds2405.isEmpty() || ds2406.isEmpty() || ds2413.isEmpty() || ds2408.isEmpty())
        GTEST_SKIP() << "this owserver does not simulate all four switch families";
    addEntry(ds2405 + QStringLiteral("S"), QStringLiteral("S1"));
    addEntry(ds2406 + QStringLiteral("S"), QStringLiteral("S2"));
    // A Y entry shows the output and an S entry the pin, which is why this one is compared with
    // the latch state further down.
    addEntry(ds2413 + QStringLiteral("Y1"), QStringLiteral("S70"));

    // The readers return true on a failed read, so false is the good result.
    EXPECT_FALSE(DS2405(ctx, ds2405, QStringLiteral("COM1")));
    EXPECT_FALSE(DS2406(ctx, ds2406, QStringLiteral("COM1"), 0));
    EXPECT_FALSE(DS2406(ctx, ds2406, QStringLiteral("COM1"), 1));
    EXPECT_FALSE(DS2406(ctx, ds2413, QStringLiteral("COM1"), 0));
    EXPECT_FALSE(DS2406(ctx, ds2413, QStringLiteral("COM1"), 1));
    EXPECT_FALSE(DS2408Options(ctx, ds2408, QStringLiteral("COM1")));
    EXPECT_EQ(sensorErrors(), 0);

    // Status 2 is on and 3 is off.
    EXPECT_EQ(status(QStringLiteral("S1")), libraryReads(ds2405, 0, false) ? 2 : 3);
    EXPECT_EQ(status(QStringLiteral("S2")), libraryReads(ds2406, 0, false) ? 2 : 3);
    EXPECT_EQ(status(QStringLiteral("S70")), libraryReads(ds2413, 1, true) ? 2 : 3);
    int ds2408Channels = 0;
    // No entry was added for the DS2408, so the keys counted here were registered by the read
    // itself, one for each of its eight channels.
    for (const QString &k : ctx.sensors.SensorList.SerialNumber)
        ds2408Channels += k.startsWith(ds2408) ? 1 : 0;
    EXPECT_EQ(ds2408Channels, 8);
}

TEST_F(OwserverSwitches, RelayOutputIsWrittenAndReadBack)
{
    const QString ds2405 = first("05");
    if (ds2405.isEmpty())
        GTEST_SKIP() << "this owserver simulates no DS2405";
    addEntry(ds2405 + QStringLiteral("Y"), QStringLiteral("S70"));
    // The tester's outputs keep the state it gives them whatever is written,
    // so the command asks for that state: the read-back must then agree.
    const bool state = libraryReads(ds2405, 0, true);

    DS2405Output(ctx, QStringLiteral("S70"), state, 0);

    EXPECT_EQ(sensorErrors(), 0);
    // An empty queue shows that the command was not left waiting for a later poll.
    EXPECT_TRUE(ctx.sensors.PendingOutputs.isEmpty());
    EXPECT_EQ(status(QStringLiteral("S70")), state ? 2 : 3);
}

} // namespace
