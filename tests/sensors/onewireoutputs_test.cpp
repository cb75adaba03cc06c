// 1-Wire outputs on the simulated bus: driving, read-back, and the retry
// queue with its one-item-per-device rule and its limit.
#include "sensors/onewireoutputs.h"
#include "switchfixture.h"

namespace {

// Separates the items of PendingOutputs; the fields inside an item are separated by commas.
const QChar kSep(0);

class OutputTest : public SwitchFixture
{
protected:
    void SetUp() override
    {
        loadBus(QStringLiteral("[%1]\nsensed=1\n[%2]\n[%3]\n").arg(kDS2405, kDS2406, kDS2408));
        openOnePort();
    }

    // Another port's poll holds the adapter (several ports).
    void otherPortHoldsTheAdapter()
    {
        // The adapter in the context now belongs to COM2 and is held exclusively while Connected
        // is false, so an output for a COM1 device cannot get its own port and has to queue.
        loadBus(QStringLiteral("[0000000000009912]\n"), QStringLiteral("COM2"));
        ctx.sensors.Multiports = true;
        ctx.sensors.Connected = false;
        ctx.sensors.OneWireAdapter = provider->getAdapter(QStringLiteral("{DS9097U}"), QStringLiteral("COM2"));
        ASSERT_TRUE(ctx.sensors.OneWireAdapter->beginExclusive(true));
    }

    // Counts whole log entries, so the value after the equals sign has to match too.
    int writesOf(const QString &text) const { return int(bus->writeLog().count(text)); }
};

// The key is the address, then Y, then the channel if there is one. The bus log spells the address
// backwards by bytes: 0000000000001105 becomes family 05, a dot, and 110000000000, with the
// leading 00 byte left out.
struct RelayCase
{
    const char *name;
    QString key;
    QString pioWrite; // the property the output writes, as the bus logs it
};

// OutputTest already brings in the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in that base a second time.
class RelayOutput : public OutputTest, public ::testing::WithParamInterface<RelayCase>
{
};

TEST_P(RelayOutput, IsDrivenAndReadBackLikeForLike)
{
    const RelayCase &c = GetParam();
    addEntry(c.key, QStringLiteral("S70"));
    ctx.sensors.DS2408Dictionary.insert(kDS2408, DS2408{});
    const QString row = QStringLiteral("tbl") + c.key + QLatin1Char('=');

    DS2405Output(ctx, QStringLiteral("S70"), true, 0);
    EXPECT_EQ(writesOf(c.pioWrite + QStringLiteral("=1")), 1);
    // Status 2 stands for on and 3 for off throughout these tests.
    EXPECT_EQ(status(QStringLiteral("S70")), 2);
    EXPECT_EQ(discrete.rows, QStringList{row + "1"});
    // An empty queue shows that the read-back agreed at the first attempt; a mismatch would have
    // left a retry here.
    EXPECT_TRUE(ctx.sensors.PendingOutputs.isEmpty());

    DS2405Output(ctx, QStringLiteral("S70"), false, 0);
    EXPECT_EQ(writesOf(c.pioWrite + QStringLiteral("=0")), 1);
    EXPECT_EQ(status(QStringLiteral("S70")), 3);
    EXPECT_EQ(discrete.rows, (QStringList{row + "1", row + "0"}));
    EXPECT_TRUE(ctx.sensors.PendingOutputs.isEmpty());
    EXPECT_EQ(sensorErrors(), 0);
}

// The name function makes each row's name part of the test name, so names must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Families, RelayOutput,
    ::testing::Values(RelayCase{"DS2405", kDS2405 + "Y", "05.110000000000/PIO"},
                      RelayCase{"DS2406ChannelB", kDS2406 + "Y1", "12.220000000000/PIO.B"},
                      RelayCase{"DS2408Channel5", kDS2408 + "Y5", "29.440000000000/PIO.5"}),
    [](const ::testing::TestParamInfo<RelayCase> &i) { return std::string(i.param.name); });

TEST_F(OutputTest, EightChannelRecordTakesTheAskedBit)
{
    // Inputs 0-3 high and a relay on channel 5: the read-back byte is 15 or 47.
    for (int ch = 0; ch < 4; ++ch) {
        // Channel 0 is written without a digit, so the keys end in S, S1, S2 and S3 and belong to
        // host devices S1 to S4.
        const QString digit = ch ? QString::number(ch) : QString();
        addEntry(kDS2408 + QStringLiteral("S") + digit, QStringLiteral("S%1").arg(ch + 1));
    }
    addEntry(kDS2408 + QStringLiteral("Y5"), QStringLiteral("S70"));
    ctx.sensors.DS2408Dictionary.insert(kDS2408, DS2408{255, 47});

    // Channel 5 is bit 5, worth 32: with the relay on the byte is 15 + 32 = 47, and switching it
    // off must clear that bit alone, leaving the 15 of the four inputs.
    DS2405Output(ctx, QStringLiteral("S70"), true, 0);
    EXPECT_EQ(ctx.sensors.DS2408Dictionary.value(kDS2408).value, 47);
    DS2405Output(ctx, QStringLiteral("S70"), false, 0);
    EXPECT_EQ(ctx.sensors.DS2408Dictionary.value(kDS2408).value, 15);
    EXPECT_EQ(status(QStringLiteral("S70")), 3);
}

TEST_F(OutputTest, EightChannelInputIsReleasedWhateverWasAsked)
{
    // The S in the key marks an input. Channel and host device differ by one here, so the log
    // names PIO.2 for device S3.
    addEntry(kDS2408 + QStringLiteral("S2"), QStringLiteral("S3"));
    ctx.sensors.DS2408Dictionary.insert(kDS2408, DS2408{});

    DS2405Output(ctx, QStringLiteral("S3"), true, 0);
    DS2405Output(ctx, QStringLiteral("S3"), false, 0);

    // A conducting output would hold the pin low and blind the input.
    EXPECT_EQ(writesOf(QStringLiteral("29.440000000000/PIO.2=0")), 2);
    EXPECT_EQ(writesOf(QStringLiteral("29.440000000000/PIO.2=1")), 0);
    EXPECT_EQ(status(QStringLiteral("S3")), 2); // its pin is high
}

TEST_F(OutputTest, RefusedBusQueuesTheCommandForTheNextPoll)
{
    addEntry(kDS2405 + QStringLiteral("Y"), QStringLiteral("S70"));
    bus->setRefuseExclusive(true);
    const qint32 before = ctx.sensors.TransactionCount;

    DS2405Output(ctx, QStringLiteral("S70"), true, 0);
    // An item holds the host device, the wanted state, the port and the retry count, which starts
    // at 1.
    EXPECT_EQ(ctx.sensors.PendingOutputs, QStringLiteral("S70,True,COM1,1"));
    EXPECT_TRUE(bus->writeLog().isEmpty());
    EXPECT_EQ(ctx.sensors.TransactionCount, before + 2); // the adapter step and the output

    // The bus has to accept again before the replay, or the item would go back into the queue
    // instead of reaching the relay.
    bus->setRefuseExclusive(false);
    ReplayPendingOutputs(ctx);
    EXPECT_TRUE(ctx.sensors.PendingOutputs.isEmpty());
    EXPECT_EQ(status(QStringLiteral("S70")), 2);
}

TEST_F(OutputTest, AdapterHeldElsewhereGivesUpAfterFiveRetries)
{
    addEntry(kDS2405 + QStringLiteral("Y"), QStringLiteral("S70"));
    otherPortHoldsTheAdapter();

    DS2405Output(ctx, QStringLiteral("S70"), true, 0);
    // The first failure queues the item with count 1 and five replays raise it to 6. The sixth
    // replay drops it and writes the log line, so the queue is empty after the loop.
    for (int count = 1; count <= 6; ++count) {
        EXPECT_EQ(ctx.sensors.PendingOutputs, QStringLiteral("S70,True,COM1,%1").arg(count));
        ReplayPendingOutputs(ctx);
    }
    EXPECT_TRUE(ctx.sensors.PendingOutputs.isEmpty());
    EXPECT_EQ(logCount(QStringLiteral("Unable to set S70 to True after 5 retries")), 1);
}

TEST_F(OutputTest, ReadBackThatNeverAgreesEndsAtTheSameLimit)
{
    // An inverted relay never shows the state its latch was set to.
    addEntry(kDS2405 + QStringLiteral("Y"), QStringLiteral("S70"), QStringLiteral("1"));

    DS2405Output(ctx, QStringLiteral("S70"), true, 0);
    int replays = 0;
    // The cap of 20 makes a queue that never drains fail the test instead of hanging it.
    while (!ctx.sensors.PendingOutputs.isEmpty() && replays < 20) {
        ReplayPendingOutputs(ctx);
        ++replays;
    }
    EXPECT_EQ(replays, 6);
    // Seven writes are the first output plus six replays: unlike a busy adapter, a wrong read-back
    // is noticed only after the relay has been driven.
    EXPECT_EQ(writesOf(QStringLiteral("05.110000000000/PIO=1")), 7);
    EXPECT_EQ(logCount(QStringLiteral("Unable to set S70 to True after 5 retries")), 1);
}

TEST_F(OutputTest, TheLatestCommandOfADeviceWins)
{
    addEntry(kDS2405 + QStringLiteral("Y"), QStringLiteral("S70"));
    addEntry(kDS2406 + QStringLiteral("Y"), QStringLiteral("S71"));
    bus->setRefuseExclusive(true);
    DS2405Output(ctx, QStringLiteral("S70"), true, 0);
    DS2405Output(ctx, QStringLiteral("S71"), true, 0);
    // The new command removes the older S70 item and is appended with a count of its own, which is
    // why S71 now stands first.
    DS2405Output(ctx, QStringLiteral("S70"), false, 0);
    EXPECT_EQ(ctx.sensors.PendingOutputs,
              QStringLiteral("S71,True,COM1,1") + kSep + QStringLiteral("S70,False,COM1,1"));

    // An "on" still queued must not undo a later "off" that went through.
    DS2405Output(ctx, QStringLiteral("S70"), true, 0);
    bus->setRefuseExclusive(false);
    DS2405Output(ctx, QStringLiteral("S70"), false, 0);
    // The direct "off" reached the relay and took the queued "on" with it; S71 is untouched and
    // waits for the replay.
    EXPECT_EQ(ctx.sensors.PendingOutputs, QStringLiteral("S71,True,COM1,1"));
    ReplayPendingOutputs(ctx);
    EXPECT_EQ(status(QStringLiteral("S70")), 3);
    EXPECT_EQ(status(QStringLiteral("S71")), 2);
    EXPECT_TRUE(ctx.sensors.PendingOutputs.isEmpty());
}

TEST_F(OutputTest, DeviceWithoutSensorIsReportedOrQueuedWithoutPort)
{
    // R99 exists in the host but no sensor entry points to it. With the port open this is logged
    // and dropped.
    host.addDevice(QStringLiteral("R99"));
    DS2405Output(ctx, QStringLiteral("R99"), true, 0);
    EXPECT_EQ(logCount(QStringLiteral("Virtual Device R99 not associated with a one-wire device")), 1);
    EXPECT_TRUE(ctx.sensors.PendingOutputs.isEmpty());

    otherPortHoldsTheAdapter();
    DS2405Output(ctx, QStringLiteral("R99"), true, 0);
    // With the adapter busy the command is queued before the missing sensor is reported, and as no
    // sensor supplies a port, that field stays empty.
    EXPECT_EQ(ctx.sensors.PendingOutputs, QStringLiteral("R99,True,,1"));
}

TEST_F(OutputTest, ButtonsAreNoOutputs)
{
    addEntry(kButton + QStringLiteral("S"), QStringLiteral("S9"));
    const qint32 before = ctx.sensors.TransactionCount;
    DS2405Output(ctx, QStringLiteral("S9"), false, 0);
    EXPECT_TRUE(bus->writeLog().isEmpty());
    EXPECT_TRUE(host.log.empty());
    // The call still counts as one transaction, although it writes and logs nothing.
    EXPECT_EQ(ctx.sensors.TransactionCount, before + 1);
}

TEST_F(OutputTest, MonitorShowsTheCommandUnlessFrozen)
{
    addEntry(kDS2405 + QStringLiteral("Y"), QStringLiteral("S70"));
    DS2405Output(ctx, QStringLiteral("S70"), true, 0);
    // The time comes from the fixture's frozen clock, and the line shows the bare address without
    // the key's Y.
    EXPECT_TRUE(monitor.text.endsWith(QStringLiteral("12:00:00 |  [Sent True to 0000000000001105 on COM1]")))
        << qPrintable(monitor.text);

    monitor.frozen = true;
    const QString before = monitor.text;
    DS2405Output(ctx, QStringLiteral("S70"), false, 0);
    EXPECT_EQ(monitor.text, before);
}

TEST_F(OutputTest, WithSeveralPortsEveryOutputLetsTheAdapterGo)
{
    addEntry(kDS2405 + QStringLiteral("Y"), QStringLiteral("S70"));
    // A second adapter on the same port serves as a probe: its beginExclusive succeeds only once
    // the output's adapter has let the bus go.
    auto other = provider->getAdapter(QStringLiteral("{DS9097U}"), QStringLiteral("COM1"));

    // One port: the adapter stays open and exclusive.
    DS2405Output(ctx, QStringLiteral("S70"), true, 0);
    EXPECT_NE(ctx.sensors.OneWireAdapter, nullptr);
    EXPECT_FALSE(other->beginExclusive(true));

    // Drops the adapter still held from the first half, so that the next output has to open the
    // port itself under the several-ports rule.
    ctx.sensors.OneWireAdapter.reset();
    ctx.sensors.Connected = false;
    ctx.sensors.Multiports = true;
    DS2405Output(ctx, QStringLiteral("S70"), false, 0);
    EXPECT_EQ(status(QStringLiteral("S70")), 3);
    EXPECT_EQ(ctx.sensors.OneWireAdapter, nullptr);
    EXPECT_TRUE(other->beginExclusive(true));
}

TEST_F(OutputTest, ChannelBeyondSevenOfAnEightChannelSwitchIsASensorError)
{
    addEntry(kDS2408 + QStringLiteral("Y9"), QStringLiteral("S70"));
    // The record is present, so the error below comes from channel 9 and not from a missing entry.
    ctx.sensors.DS2408Dictionary.insert(kDS2408, DS2408{});
    DS2405Output(ctx, QStringLiteral("S70"), true, 0);
    EXPECT_EQ(sensorErrors(), 1);
    EXPECT_TRUE(monitor.text.contains(QStringLiteral("Sensor Error= Line 10 Subscript out of range")))
        << qPrintable(monitor.text);
    EXPECT_TRUE(bus->writeLog().isEmpty());
}

TEST_F(OutputTest, PortReplayKeepsOtherPortsItemsAsTheyWere)
{
    addEntry(kDS2405 + QStringLiteral("Y"), QStringLiteral("S70"));
    addEntry(QStringLiteral("0000000000009912Y"), QStringLiteral("S80"), QStringLiteral("0"), QStringLiteral("COM2"));
    // Three items: one for the replayed port, one for another port and one without fields. S70 is
    // driven and leaves the queue, S80 keeps its count of 1 because it was not tried, and the
    // garbled item is discarded.
    ctx.sensors.PendingOutputs = QStringLiteral("S70,True,COM1,2") + kSep + QStringLiteral("S80,False,COM2,1") + kSep
                                 + QStringLiteral("garbled");

    ReplayPendingOutputs(ctx, QStringLiteral("COM1"));

    EXPECT_EQ(status(QStringLiteral("S70")), 2);
    EXPECT_EQ(ctx.sensors.PendingOutputs, QStringLiteral("S80,False,COM2,1"));
}

TEST_F(OutputTest, CommandTextsSwitchOnOrOff)
{
    addEntry(kDS2405 + QStringLiteral("Y"), QStringLiteral("S70"));
    // This overload takes the command as text and ignores case.
    DS2405Output(ctx, QStringLiteral("S70"), QStringLiteral("ON"));
    EXPECT_EQ(status(QStringLiteral("S70")), 2);
    DS2405Output(ctx, QStringLiteral("S70"), QStringLiteral("off"));
    EXPECT_EQ(status(QStringLiteral("S70")), 3);
    DS2405Output(ctx, QStringLiteral("S70"), QStringLiteral("dim 50"));
    EXPECT_EQ(status(QStringLiteral("S70")), 3);
    EXPECT_EQ(logCount(QStringLiteral("unknown command")), 1);
    // Only "ON" and "off" reached the bus; the unknown command was logged without a write and left
    // the status at 3.
    EXPECT_EQ(bus->writeLog().size(), 2);
}

} // namespace
