// The full poll of a 1-Wire port on a simulated bus: opening the adapter,
// the one-adapter rule across ports, the dispatch, the monitor echo, the
// output replay and the presence buttons.
#include "sensors/adapterrelease.h"
#include "sensors/onewirebus.h"
#include "sensors/onewiredispatch.h"
#include "sensors/statusstrings.h"
#include "onewirefixture.h"
#include "core/services/pluginservices.h"

namespace {

const QString kCom1 = QStringLiteral("COM1");
const QString kUsb1 = QStringLiteral("USB1");
// The last two characters are the 1-Wire family code (28, 22, 10 and 01 here), by which the
// dispatch picks a reader.
const QString kOutdoor = QStringLiteral("3A0000054A913C28"); // DS18B20
const QString kCellar = QStringLiteral("7A0002DD22000022");  // DS1822
const QString kAttic = QStringLiteral("3F0008012E5DA310");   // DS1920
const QString kButton = QStringLiteral("6B000001FE030001");  // DS1990A

// A simulated bus is described like an ini file: a section opens a device by its address and the
// lines under it set its properties.
const QString kThermometers = QStringLiteral("[3A0000054A913C28]\ntemperature=21.5\n"
                                             "[7A0002DD22000022]\ntemperature=19.25\n"
                                             "[3F0008012E5DA310]\ntemperature=15.5\n");

// Polls run in two ways here. Without a third argument GetDS9097Data uses its real readers, and
// tests check the host devices; with recording() the stubs take their place, so a test sees only
// which reads and outputs the poll asked for.
class OneWireBusTest : public OneWireFixture
{
protected:
    // Routines that record every read as "action address channel" and
    // every replayed output, reading nothing.
    OneWireRoutines recording()
    {
        OneWireRoutines r;
        for (size_t a = 0; a < size_t(OneWireAction::Count); ++a) {
            // The action number is captured by value because the loop goes on changing it, while
            // failReads is looked up at call time and may be set after recording() returns.
            // Returning true reports a failed read. The routines refer to the fixture and must not
            // outlive it.
            r.read[a] = [this, a](PluginContext &, const QString &address, const QString &, int channel) {
                reads << QStringLiteral("%1 %2 %3").arg(a).arg(address).arg(channel);
                return failReads;
            };
        }
        r.output = [this](PluginContext &, const QString &dc, bool value, int retry) {
            outputs << QStringLiteral("%1 %2 %3").arg(dc).arg(value).arg(retry);
        };
        return r;
    }
    static QString readOf(OneWireAction a, const QString &address, int channel = 0)
    {
        return QStringLiteral("%1 %2 %3").arg(int(a)).arg(address).arg(channel);
    }

    void setCelsius(const QString &address, const QString &value)
    {
        bus->setProperty(address, QStringLiteral("temperature"), value);
    }

    QStringList reads;
    QStringList outputs;
    bool failReads = false;
};

TEST_F(OneWireBusTest, FirstPollShowsEveryThermometerInItsOwnDevice)
{
    loadBus(kThermometers);
    // This first poll also has to register the sensors: an entry in the Devices section, a slot, a
    // host device, and the port in SensorPort.
    GetDS9097Data(ctx, kCom1);

    EXPECT_EQ(host.DeviceString(deviceOf(kOutdoor)), QStringLiteral("21.5"));
    EXPECT_EQ(host.DeviceString(deviceOf(kCellar)), QStringLiteral("19.2")); // 19.25, halves to even
    EXPECT_EQ(host.DeviceString(deviceOf(kAttic)), QStringLiteral("15.5"));
    EXPECT_EQ(host.DeviceValue(deviceOf(kOutdoor)), 22); // whole degrees, 21.5 to even
    for (const QString &a : {kOutdoor, kCellar, kAttic}) {
        EXPECT_FALSE(host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Devices"), a).isEmpty()) << a.toStdString();
        EXPECT_EQ(ctx.sensors.SensorList.SensorPort[slotOf(a)], kCom1);
    }
    EXPECT_TRUE(monitor.text.contains(QStringLiteral("Port=COM1 Address=3A0000054A913C28 Family=DS18B20 Temperature=21.5")))
        << monitor.text.toStdString();
    EXPECT_TRUE(monitor.text.contains(QStringLiteral("Family=DS1920 Temperature=15.5")));
    // One transaction for the adapter, one per device.
    EXPECT_EQ(ctx.sensors.TransactionCount, 4);
    EXPECT_EQ(adapterErrors(), 0);
    EXPECT_EQ(sensorErrors(), 0);
    // Left set, this flag would make the next poll skip.
    EXPECT_FALSE(ctx.sensors.bStillPolling);
}

TEST_F(OneWireBusTest, EveryFamilyGoesToItsReader)
{
    loadBus(QStringLiteral("[3A0000054A913C28]\n[7A0002DD22000022]\n[3F0008012E5DA310]\n[6B000001FE030001]\n"
                           "[6B0000001A2B3C09]\n[D50000000D2A8F1D]\n[9C00000031000005]\n[9C000000317B4612]\n"
                           "[A100000004C2D229]\n[7E00000012F3453A]\n[C60000013BC05426]\n[1100000007A0B120]\n"
                           "[2200000007A0B130]\n[3F00000C5E000021]\n"));
    GetDS9097Data(ctx, kCom1, recording());

    using A = OneWireAction;
    // Fourteen devices give fifteen reads: the two dual switches are read once for channel 0 and
    // once for channel 1, and one device gets no read. The same first two characters, as in the
    // two 9C addresses, do not matter; the endings 05 and 12 send them to different readers.
    const QStringList expected{
        readOf(A::DS18B20, kOutdoor),
        readOf(A::DS1822, kCellar),
        readOf(A::DS1920, kAttic),
        readOf(A::Button, kButton),
        readOf(A::Counter, QStringLiteral("D50000000D2A8F1D")),
        readOf(A::SingleSwitch, QStringLiteral("9C00000031000005")),
        readOf(A::DualSwitch, QStringLiteral("9C000000317B4612"), 0),
        readOf(A::DualSwitch, QStringLiteral("9C000000317B4612"), 1),
        readOf(A::EightChannel, QStringLiteral("A100000004C2D229")),
        readOf(A::DualSwitch, QStringLiteral("7E00000012F3453A"), 0),
        readOf(A::DualSwitch, QStringLiteral("7E00000012F3453A"), 1),
        readOf(A::DS2438, QStringLiteral("C60000013BC05426")),
        readOf(A::DS2450, QStringLiteral("1100000007A0B120")),
        readOf(A::DS2760, QStringLiteral("2200000007A0B130")),
        readOf(A::Thermochron, QStringLiteral("3F00000C5E000021")),
    };
    QStringList got = reads;
    QStringList want = expected;
    got.sort();
    want.sort();
    EXPECT_EQ(got, want); // the DS1982 reads nothing
    EXPECT_EQ(ctx.sensors.TransactionCount, 1 + 14);
}

TEST_F(OneWireBusTest, FailedReadsAreRepeatedOnceOnTheBus)
{
    loadBus(QStringLiteral("[3A0000054A913C28]\n[9C000000317B4612]\n"));
    failReads = true;
    GetDS9097Data(ctx, kCom1, recording());
    EXPECT_EQ(reads.count(readOf(OneWireAction::DS18B20, kOutdoor)), 2);
    EXPECT_EQ(reads.count(readOf(OneWireAction::DualSwitch, QStringLiteral("9C000000317B4612"), 1)), 2);
    // The thermometer gives 2 reads and the switch 4, two for each of its channels, so a second
    // failure is not tried again.
    EXPECT_EQ(reads.size(), 2 + 4);
}

struct PortCase
{
    const char *port;
    const char *adapterType;
    const char *adapterName;
    const char *portName;
};

TEST_F(OneWireBusTest, PortTextChoosesTheAdapter)
{
    addBus(kUsb1);
    // In these rows AdapterType decides only for a plain COM port: USB1 takes {DS9490} although
    // the setting says DS9097U, and the bracketed COM1 takes {DS9097U} although it says DS9097.
    const PortCase cases[] = {
        {"COM1", "DS9097U", "{DS9097U}", "COM1"},
        {"COM1", "DS9097", "{DS9097}", "COM1"},
        {"USB1", "DS9097U", "{DS9490}", "USB1"},
        {"<COM1>", "DS9097", "{DS9097U}", "COM1"}, // the library's default adapter
    };
    for (const PortCase &c : cases) {
        SCOPED_TRACE(c.port);
        // Releasing first makes sure that the adapter checked below was opened for this row and
        // not kept from the one before.
        ReleaseOneWireAdapter(ctx);
        ctx.settings.AdapterType = QLatin1String(c.adapterType);
        ASSERT_TRUE(SetAdapterPort(ctx, QLatin1String(c.port)));
        EXPECT_EQ(ctx.sensors.OneWireAdapter->getAdapterName(), QLatin1String(c.adapterName));
        EXPECT_EQ(ctx.sensors.OneWireAdapter->getPortName(), QLatin1String(c.portName));
        EXPECT_TRUE(ctx.sensors.Connected);
    }
    EXPECT_EQ(adapterErrors(), 0);
}

TEST_F(OneWireBusTest, AnAdapterThatDoesNotOpenIsAnAdapterError)
{
    ctx.settings.AdapterType = QStringLiteral("DS1410E");
    EXPECT_FALSE(SetAdapterPort(ctx, kCom1));
    EXPECT_FALSE(ctx.sensors.Connected);
    EXPECT_FALSE(OneWireAdapterHeld(ctx));
    EXPECT_EQ(ctx.sensors.TransactionCount, 1);
    EXPECT_EQ(adapterErrors(), 1);

    // The poll then ends quietly, with nothing held.
    GetDS9097Data(ctx, kCom1);
    EXPECT_EQ(adapterErrors(), 2);
    EXPECT_FALSE(ctx.sensors.bStillPolling);
    EXPECT_FALSE(OneWireAdapterHeld(ctx));
}

TEST_F(OneWireBusTest, OnePortKeepsItsAdapterAndTheBusBetweenPolls)
{
    loadBus(kThermometers);
    GetDS9097Data(ctx, kCom1);
    const onewire::DSPortAdapter *first = ctx.sensors.OneWireAdapter.get();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(ctx.sensors.Connected);
    // Nobody else gets the bus between polls.
    auto other = provider().getAdapter(QStringLiteral("{DS9097U}"), kCom1);
    // The poll's adapter keeps its exclusive hold after the poll, so a second handle on the same
    // port is refused.
    EXPECT_FALSE(other->beginExclusive(true));

    GetDS9097Data(ctx, kCom1);
    EXPECT_EQ(ctx.sensors.OneWireAdapter.get(), first);
    // Keeping the adapter does not change the count: the second poll again adds one for the
    // adapter and three for the devices.
    EXPECT_EQ(ctx.sensors.TransactionCount, 2 * 4);
}

TEST_F(OneWireBusTest, SeveralPortsOpenAndReleaseTheAdapterInEveryPoll)
{
    ctx.sensors.Multiports = true;
    loadBus(kThermometers);
    auto usb = addBus(kUsb1);
    loadBus(QStringLiteral("[120000058B127E28]\ntemperature=22\n"), *usb);

    GetDS9097Data(ctx, kCom1);
    // With Multiports set the poll lets go of the adapter at its end, since one adapter at a time
    // is held for the ports in turn.
    EXPECT_FALSE(OneWireAdapterHeld(ctx));
    EXPECT_FALSE(ctx.sensors.Connected);
    auto other = provider().getAdapter(QStringLiteral("{DS9490}"), kUsb1);
    EXPECT_TRUE(other->beginExclusive(true)); // the bus is free again
    // Drops the probe's own hold on the bus before the USB1 poll asks for it.
    other.reset();

    GetDS9097Data(ctx, kUsb1);
    EXPECT_FALSE(OneWireAdapterHeld(ctx));
    EXPECT_EQ(host.DeviceString(deviceOf(QStringLiteral("120000058B127E28"))), QStringLiteral("22"));
    EXPECT_EQ(ctx.sensors.SensorList.SensorPort[slotOf(QStringLiteral("120000058B127E28"))], kUsb1);
    EXPECT_EQ(host.DeviceString(deviceOf(kOutdoor)), QStringLiteral("21.5"));
}

TEST_F(OneWireBusTest, ABusyBusSkipsThePollAndAsksForAnEarlyRetry)
{
    loadBus(kThermometers);
    ctx.settings.DS9097SwitchInterval = 500;
    // Only the fast poll timer is the bus's business.
    struct SwitchPollTimer : PluginServices
    {
        QStringList intervals;
        void setSwitchPollTimer(int ms, bool on) override { intervals << QStringLiteral("%1 %2").arg(ms).arg(on); }
        // The remaining services fail the test when called, which shows that a skipped poll asks
        // for nothing but the timer.
        void SetProcessPriority(qint32) override { ADD_FAILURE() << "priority"; }
        void OpenDebugLogFile() override { ADD_FAILURE() << "debug file"; }
        void CreateFolders(const QString &) override { ADD_FAILURE() << "folders"; }
        void setControlTimerInterval(int) override { ADD_FAILURE() << "control timer"; }
        void setCK1610Timer(int, bool) override { ADD_FAILURE() << "CK1610 timer"; }
        host::HostEventSink *eventSink() override { return ADD_FAILURE() << "event sink", nullptr; }
    } timers;
    ctx.services.plugin = &timers;
    const QStringList &intervals = timers.intervals;

    // A poll in progress keeps its busy flag.
    ctx.sensors.bStillPolling = true;
    GetDS9097Data(ctx, kCom1, recording());
    EXPECT_TRUE(ctx.sensors.bStillPolling);
    EXPECT_FALSE(OneWireAdapterHeld(ctx));

    // Another port's poll holds the adapter.
    ctx.sensors.bStillPolling = false;
    ctx.sensors.Multiports = true;
    addBus(kUsb1);
    // An adapter that is held while Multiports is set means another port's poll is under way,
    // because a finished poll would have released it. The COM1 poll therefore leaves it alone, and
    // its pointer stays the same.
    ASSERT_TRUE(SetAdapterPort(ctx, kUsb1));
    const onewire::DSPortAdapter *held = ctx.sensors.OneWireAdapter.get();
    GetDS9097Data(ctx, kCom1, recording());
    EXPECT_EQ(ctx.sensors.OneWireAdapter.get(), held);

    EXPECT_TRUE(reads.isEmpty());
    // One request per skipped poll: 100 ms with the timer on, shorter than the configured 500.
    EXPECT_EQ(intervals, (QStringList{QStringLiteral("100 1"), QStringLiteral("100 1")}));
    EXPECT_EQ(host.deviceTotal(), 4); // the status devices only
}

// A refused bus sets Lockout and reads nothing. With several ports the
// adapter the poll opened is let go, or every later poll would skip.
TEST_F(OneWireBusTest, ARefusedBusLocksOutThisPollOnly)
{
    for (const bool multiports : {false, true}) {
        SCOPED_TRACE(multiports ? "several ports" : "one port");
        ReleaseOneWireAdapter(ctx);
        ctx.sensors.Multiports = multiports;
        // Cleared by hand so that a true value below can only come from this pass's poll.
        ctx.sensors.Lockout = false;
        reads.clear();
        loadBus(kThermometers);
        bus->setRefuseExclusive(true);
        GetDS9097Data(ctx, kCom1, recording());
        EXPECT_TRUE(ctx.sensors.Lockout);
        EXPECT_TRUE(reads.isEmpty());
        EXPECT_FALSE(ctx.sensors.bStillPolling);
        // A single port keeps its adapter for the next poll even when the bus was refused, and a
        // refusal is not counted as an adapter error.
        EXPECT_EQ(OneWireAdapterHeld(ctx), !multiports);
        EXPECT_EQ(adapterErrors(), 0);

        bus->setRefuseExclusive(false);
        // Lockout is still set from the refused poll, so the three reads show that it does not
        // hold back the next one.
        GetDS9097Data(ctx, kCom1, recording());
        EXPECT_EQ(reads.size(), 3);
    }
}

TEST_F(OneWireBusTest, AFailedSearchIsOneAdapterErrorAndEndsThePoll)
{
    ctx.sensors.Multiports = true;
    loadBus(kThermometers);
    ctx.sensors.PendingOutputs = QStringLiteral("S5,True,COM1,1");
    // Only the next search fails. The queued output must survive that poll, as the second one
    // replays it.
    bus->failSearches(1);
    GetDS9097Data(ctx, kCom1, recording());
    EXPECT_EQ(adapterErrors(), 1);
    EXPECT_FALSE(OneWireAdapterHeld(ctx));
    EXPECT_FALSE(ctx.sensors.bStillPolling);
    EXPECT_TRUE(outputs.isEmpty());
    EXPECT_TRUE(monitor.text.contains(QStringLiteral("DS9x9x Error= ")));

    GetDS9097Data(ctx, kCom1, recording());
    EXPECT_EQ(reads.size(), 3);
    EXPECT_EQ(outputs, QStringList{QStringLiteral("S5 1 1")});
}

TEST_F(OneWireBusTest, QueuedOutputsOfEveryPortAreReplayed)
{
    loadBus(kThermometers);
    // Entries are separated by a null character and hold device, value, port and retry number. The
    // poll of COM1 also replays the USB1 entry, and the entry that cannot be parsed is logged and
    // dropped without stopping the one behind it.
    ctx.sensors.PendingOutputs = QStringLiteral("S5,True,COM1,1") + QChar(0) + QStringLiteral("S6,False,USB1,4")
                                 + QChar(0) + QStringLiteral("garbled") + QChar(0) + QStringLiteral("S7,True,COM1,2");
    GetDS9097Data(ctx, kCom1, recording());
    EXPECT_EQ(outputs, (QStringList{QStringLiteral("S5 1 1"), QStringLiteral("S6 0 4"), QStringLiteral("S7 1 2")}));
    EXPECT_TRUE(ctx.sensors.PendingOutputs.isEmpty());
    EXPECT_TRUE(host.logged(QStringLiteral("Dropped queued 1-Wire output \"garbled\"")));
}

TEST_F(OneWireBusTest, ButtonsShowWhetherTheyArePresent)
{
    loadBus(QStringLiteral("[6B000001FE030001]\n"));
    GetDS9097Data(ctx, kCom1); // registers the button
    GetDS9097Data(ctx, kCom1); // finds it known and seen
    // The button is kept under its address plus S, so the device and slot lookups need the letter;
    // the thermometers above are looked up by the bare address.
    const QString dc = deviceOf(kButton + QLatin1Char('S'));
    ASSERT_EQ(dc, QStringLiteral("S1"));
    EXPECT_EQ(host.DeviceValue(dc), 1);
    EXPECT_EQ(host.DeviceStatus(dc), 2);
    EXPECT_EQ(host.DeviceString(dc), FormatHTML(ctx, 11, QStringLiteral("ON")).value());

    bus->setPresent(kButton, false);
    host.calls.clear();
    GetDS9097Data(ctx, kCom1);
    EXPECT_FALSE(ctx.sensors.SensorList.SensorSeen[slotOf(kButton + QLatin1Char('S'))]);
    // The change to off is written value first, then string and status 3; the last-change time is
    // set twice. The order is part of the check.
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("SetDeviceValue S1 0"), QStringLiteral("SetDeviceLastChange S1"),
                                       QStringLiteral("SetDeviceString S1"), QStringLiteral("setdevicestatus S1 3"),
                                       QStringLiteral("SetDeviceLastChange S1")}));
    EXPECT_EQ(host.DeviceString(dc), FormatHTML(ctx, 11, QStringLiteral("OFF")).value());

    // Still absent: the device already says so.
    host.calls.clear();
    GetDS9097Data(ctx, kCom1);
    // The device is left untouched, so its last-change time keeps telling when the button went
    // away.
    EXPECT_TRUE(host.calls.isEmpty()) << host.calls.join(u'\n').toStdString();
}

TEST_F(OneWireBusTest, TheMonitorEchoesEveryDeviceUnlessFrozen)
{
    loadBus(kThermometers);
    ctx.settings.ShowRawData = true;
    monitor.frozen = true;
    GetDS9097Data(ctx, kCom1);
    EXPECT_TRUE(monitor.text.isEmpty());
    // Freezing silences the raw data log along with the monitor, even with ShowRawData set.
    EXPECT_EQ(logCount(QStringLiteral("DS9x9x Port")), 0);

    monitor.frozen = false;
    monitor.echoing = true; // the data monitor is shown
    GetDS9097Data(ctx, kCom1);
    EXPECT_EQ(monitor.text.count(QStringLiteral("Port=COM1 Address=")), 3);
    EXPECT_EQ(monitor.scrolls, 3);
    EXPECT_TRUE(host.logged(QStringLiteral("DS9x9x Port COM1: Port=COM1 Address=3A0000054A913C28 Family=DS18B20 "
                                           "Temperature=21.5")));
}

TEST_F(OneWireBusTest, ShutdownEndsTheSearchAfterTheCurrentDevice)
{
    loadBus(kThermometers);
    OneWireRoutines r = recording();
    for (auto &read : r.read) {
        // Replaces the recorder's stubs: the first read raises ShuttingDown and succeeds, so of
        // three devices only one is read, and the poll still clears its busy flag.
        read = [this](PluginContext &c, const QString &address, const QString &, int) {
            reads << address;
            c.core.ShuttingDown = true;
            return false;
        };
    }
    GetDS9097Data(ctx, kCom1, r);
    EXPECT_EQ(reads.size(), 1);
    EXPECT_FALSE(ctx.sensors.bStillPolling);
}

TEST_F(OneWireBusTest, ASettingsLoadKeepsTheProviderAndReopensTheAdapter)
{
    loadBus(kThermometers);
    GetDS9097Data(ctx, kCom1);
    const onewire::OneWireAccessProvider *before = ctx.sensors.OneWireProvider.get();
    // Lets go of the adapter but keeps the provider object, so the next poll has to open the port
    // again.
    RenewOneWireProvider(ctx);
    EXPECT_EQ(ctx.sensors.OneWireProvider.get(), before);
    EXPECT_FALSE(OneWireAdapterHeld(ctx));
    EXPECT_FALSE(ctx.sensors.Connected);

    // A new temperature shows that the value 23 was read after the reopening and is not left from
    // the first poll.
    setCelsius(kOutdoor, QStringLiteral("23"));
    GetDS9097Data(ctx, kCom1); // the same simulated bus answers
    EXPECT_TRUE(ctx.sensors.Connected);
    EXPECT_EQ(host.DeviceString(deviceOf(kOutdoor)), QStringLiteral("23"));
    EXPECT_EQ(adapterErrors(), 0);
}

} // namespace
