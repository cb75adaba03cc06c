// The fast switch poll and the fast timer's tick on the simulated bus.
#include "sensors/switchpoll.h"
#include "switchfixture.h"

namespace {

// Ends in the same family code, 12, as the other DS2406, so the two differ just in address and in
// whether they signal an alarm.
const QString kQuietDS2406 = QStringLiteral("0000000000007712");
// Not put on a bus in these tests; it stands for a button that has been taken away.
const QString kAbsentButton = QStringLiteral("0000000000006601");
// Shares family code 29 with the eight-channel switch, so the address cannot tell them apart; its
// D entry does.
const QString kVane = QStringLiteral("0000000000006629");
const QString kCom1 = QStringLiteral("COM1");
const QString kCom2 = QStringLiteral("COM2");

class PollTest : public SwitchFixture
{
protected:
    // Compares the start of the key because the letter and channel number after the address vary.
    bool hasKeyStartingWith(const QString &address) const
    {
        for (const QString &k : ctx.sensors.SensorList.SerialNumber)
            if (k.startsWith(address))
                return true;
        return false;
    }
};

TEST_F(PollTest, ChangeBetweenCyclesIsFollowedAndLoggedOnce)
{
    loadBus(QStringLiteral("[%1]\nsensed.A=0\nsensed.B=0\n").arg(kDS2406));
    openOnePort();
    addEntry(kDS2406 + QStringLiteral("S"), QStringLiteral("S1"));
    addEntry(kDS2406 + QStringLiteral("S1"), QStringLiteral("S2"));
    const QString row = QStringLiteral("tbl") + kDS2406 + QStringLiteral("S=");

    // The pin starts low and the entry starts off, so the first poll has no transition to log.
    PollDS9097Switches(ctx, kCom1);
    EXPECT_TRUE(discrete.rows.isEmpty());

    bus->setProperty(kDS2406, QStringLiteral("sensed.A"), QStringLiteral("1"));
    PollDS9097Switches(ctx, kCom1);
    // The second poll sees the same level and must not add another row.
    PollDS9097Switches(ctx, kCom1);
    EXPECT_EQ(status(QStringLiteral("S1")), 2);
    EXPECT_EQ(discrete.rows, QStringList{row + "1"});

    bus->setProperty(kDS2406, QStringLiteral("sensed.A"), QStringLiteral("0"));
    PollDS9097Switches(ctx, kCom1);
    EXPECT_EQ(status(QStringLiteral("S1")), 3);
    EXPECT_EQ(discrete.rows, (QStringList{row + "1", row + "0"}));
    EXPECT_EQ(adapterErrors(), 0);
    EXPECT_EQ(sensorErrors(), 0);
}

class SearchModes : public PollTest, public ::testing::WithParamInterface<bool>
{
};

// Runs the same bus with both settings. A device that was skipped keeps its starting status, which
// is how the test tells who was asked.
TEST_P(SearchModes, AlarmOnlyAsksJustTheSwitchesThatSignal)
{
    const bool alarmOnly = GetParam();
    ctx.settings.AlarmingSwitches = alarmOnly;
    // Just one of the two DS2406 carries an alarm. Neither has an entry yet.
    loadBus(QStringLiteral("[%1]\n[%2]\nsensed=1\n[%3]\nAlarm=1\n[%4]\n")
                .arg(kButton, kDS2405, kDS2406, kQuietDS2406));
    openOnePort();
    addEntry(kButton + QStringLiteral("S"), QStringLiteral("S8"));
    addEntry(kAbsentButton + QStringLiteral("S"), QStringLiteral("S9"));
    addEntry(kDS2405 + QStringLiteral("S"), QStringLiteral("S5"));
    // The missing button starts as present, on with value 1, so that switching it off can be seen.
    host.device(QStringLiteral("S9"))->status = 2;
    host.device(QStringLiteral("S9"))->value = 1;

    PollDS9097Switches(ctx, kCom1);

    // Buttons and single switches cannot signal: alarm-only skips them.
    EXPECT_EQ(status(QStringLiteral("S8")), alarmOnly ? 3 : 2);
    EXPECT_EQ(host.DeviceValue(QStringLiteral("S8")), alarmOnly ? 0 : 1);
    EXPECT_EQ(status(QStringLiteral("S9")), alarmOnly ? 2 : 3);
    EXPECT_EQ(host.DeviceValue(QStringLiteral("S9")), alarmOnly ? 1 : 0);
    EXPECT_EQ(status(QStringLiteral("S5")), alarmOnly ? 3 : 2);
    // Nothing added this key beforehand, so finding it means the poll asked the device and
    // registered its channels.
    EXPECT_TRUE(hasKeyStartingWith(kDS2406));
    EXPECT_EQ(hasKeyStartingWith(kQuietDS2406), !alarmOnly);
}

INSTANTIATE_TEST_SUITE_P(Modes, SearchModes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "AlarmOnly" : "AllSwitches");
                         });

TEST_F(PollTest, OpenSetupWindowOnlyCountsTheTransaction)
{
    loadBus(QStringLiteral("[%1]\n").arg(kDS2406));
    // A search made in spite of the open window would show up as an adapter error.
    bus->failSearches(5);
    ctx.setup.SetupOpen = true;
    const qint32 before = ctx.sensors.TransactionCount;

    PollDS9097Switches(ctx, kCom1);

    EXPECT_EQ(ctx.sensors.TransactionCount, before + 1);
    // The test never opened an adapter, so a null pointer shows that the poll did not open one
    // either.
    EXPECT_EQ(ctx.sensors.OneWireAdapter, nullptr);
    EXPECT_EQ(adapterErrors(), 0);
}

TEST_F(PollTest, AdapterHeldByAnotherPortsPollEndsThePoll)
{
    loadBus(QStringLiteral("[%1]\nsensed.A=1\n").arg(kDS2406));
    loadBus(QStringLiteral("[0000000000009912]\n"), kCom2);
    addEntry(kDS2406 + QStringLiteral("S"), QStringLiteral("S1"));
    ctx.sensors.Multiports = true;
    ctx.sensors.OneWireAdapter = provider->getAdapter(QStringLiteral("{DS9097U}"), kCom2);
    // Plays the other port's poll, which is still holding the shared adapter.
    ASSERT_TRUE(ctx.sensors.OneWireAdapter->beginExclusive(true));
    // Kept to compare identity: the waiting poll must not replace an adapter that is in use.
    const auto *held = ctx.sensors.OneWireAdapter.get();
    const qint32 before = ctx.sensors.TransactionCount;

    PollDS9097Switches(ctx, kCom1);

    EXPECT_EQ(ctx.sensors.TransactionCount, before + 1);
    EXPECT_EQ(ctx.sensors.OneWireAdapter.get(), held);
    // The pin is high, so a poll that went ahead would have made this 2.
    EXPECT_EQ(status(QStringLiteral("S1")), 3);
}

TEST_F(PollTest, ReplaysTheQueuedOutputsOfItsOwnPort)
{
    loadBus(QStringLiteral("[%1]\n").arg(kDS2405));
    openOnePort();
    addEntry(kDS2405 + QStringLiteral("Y"), QStringLiteral("S70"));
    const QString other = QStringLiteral("S80,False,COM2,1");
    // Queued outputs are separated by a zero character, and the third field names the port.
    ctx.sensors.PendingOutputs = QStringLiteral("S70,True,COM1,1") + QChar(0) + other;

    PollDS9097Switches(ctx, kCom1);

    EXPECT_EQ(status(QStringLiteral("S70")), 2);
    // The entry for COM2 stays as it was, without the separator, for that port's own poll.
    EXPECT_EQ(ctx.sensors.PendingOutputs, other);
}

TEST_F(PollTest, EightChannelSwitchIsReadOnceAndAVaneNotAtAll)
{
    loadBus(QStringLiteral("[%1]\nsensed.BYTE=5\n[%2]\nsensed.BYTE=200\n").arg(kDS2408, kVane));
    openOnePort();
    // Channels 0 to 3 are S entries and 4 to 7 are Y entries. Channel 0 has no number in its key.
    for (int ch = 0; ch < 8; ++ch) {
        const QString letter = ch < 4 ? QStringLiteral("S") : QStringLiteral("Y");
        addEntry(kDS2408 + letter + (ch ? QString::number(ch) : QString()), QStringLiteral("S%1").arg(ch + 1));
    }
    addEntry(kVane + QStringLiteral("D"), QStringLiteral("R33"));
    ctx.sensors.DS2408Dictionary.insert(kDS2408, DS2408{});
    const qsizetype entries = ctx.sensors.SensorList.SerialNumber.size();

    PollDS9097Switches(ctx, kCom1);

    // The byte 5 is 101 in binary, so channels 0 and 2 are on and the other six off.
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_EQ(status(QStringLiteral("S%1").arg(ch + 1)), ch == 0 || ch == 2 ? 2 : 3) << "channel " << ch;
    EXPECT_EQ(ctx.sensors.DS2408Dictionary.value(kDS2408).value, 5);
    // The vane got no switch entries and its device was left to the full poll.
    EXPECT_EQ(ctx.sensors.SensorList.SerialNumber.size(), entries);
    EXPECT_TRUE(callsFor(QStringLiteral("R33")).isEmpty());
}

TEST_F(PollTest, SearchFailureIsOneAdapterErrorAndFreesASharedBus)
{
    loadBus(QStringLiteral("[%1]\n").arg(kDS2406));
    bus->failSearches(1);
    ctx.sensors.Multiports = true;
    const qint32 before = ctx.sensors.TransactionCount;

    PollDS9097Switches(ctx, kCom1);

    EXPECT_EQ(adapterErrors(), 1);
    EXPECT_EQ(ctx.sensors.OneWireAdapter, nullptr);
    EXPECT_GE(ctx.sensors.TransactionCount, before + 1);
    // Taking the lock through a newly fetched adapter shows that the failed poll did not leave the
    // port held.
    auto other = provider->getAdapter(QStringLiteral("{DS9097U}"), kCom1);
    EXPECT_TRUE(other->beginExclusive(true));
}

// Two ports, each with one high pin and an entry that starts off, so status 2 proves that a port
// was polled. The order of DSPortList decides which one counts as the first.
class TickTest : public PollTest
{
protected:
    void SetUp() override
    {
        loadBus(QStringLiteral("[%1]\nsensed.A=1\n").arg(kDS2406));
        loadBus(QStringLiteral("[%1]\nsensed.A=1\n").arg(kQuietDS2406), kCom2);
        addEntry(kDS2406 + QStringLiteral("S"), QStringLiteral("S1"));
        addEntry(kQuietDS2406 + QStringLiteral("S"), QStringLiteral("S2"), QStringLiteral("0"), kCom2);
        ctx.sensors.DSPortList = QStringList{kCom1, kCom2};
        ctx.sensors.Multiports = true;
    }
};

TEST_F(TickTest, PollsEveryPortInTurn)
{
    // Without a port argument the call goes through the port list and guards itself with
    // SwitchPollBusy, which it has to release at the end.
    PollDS9097Switches(ctx);
    EXPECT_EQ(status(QStringLiteral("S1")), 2);
    EXPECT_EQ(status(QStringLiteral("S2")), 2);
    EXPECT_FALSE(ctx.sensors.SwitchPollBusy);
}

TEST_F(TickTest, RunningPollOrShutdownSkipsTheTick)
{
    ctx.sensors.SwitchPollBusy = true;
    PollDS9097Switches(ctx);
    EXPECT_TRUE(ctx.sensors.SwitchPollBusy); // it belongs to the poll in progress
    // Cleared so that the next tick is held back by the shutdown alone.
    ctx.sensors.SwitchPollBusy = false;
    ctx.core.ShuttingDown = true;
    PollDS9097Switches(ctx);
    // The pins are high, so unchanged devices show that neither tick polled.
    EXPECT_EQ(status(QStringLiteral("S1")), 3);
    EXPECT_EQ(status(QStringLiteral("S2")), 3);
}

TEST_F(TickTest, LockoutTurnsTheFirstPortsTickIntoAFullPoll)
{
    // A request for one full poll: the tick that serves it clears the flag, so the next tick is a
    // fast one again.
    ctx.sensors.Lockout = true;
    PollDS9097Switches(ctx);
    EXPECT_FALSE(ctx.sensors.Lockout);
    // The second port gets its fast poll as usual.
    EXPECT_EQ(status(QStringLiteral("S2")), 2);
}

} // namespace
