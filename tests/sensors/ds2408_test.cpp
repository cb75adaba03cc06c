// The 8-channel switch: records, channel byte, raw count, and the full
// poll's choice between eight channels and a wind vane.
#include "sensors/ds2408.h"
#include "sensors/onewirereaders.h"
#include "switchfixture.h"

namespace {

// The tests register this address under a key ending in D, which marks it as a wind vane and not
// as a switch.
const QString kVane = QStringLiteral("0000000000006629");

TEST_F(SwitchFixture, ChannelByteComesFromTheEntriesOfTheAddress)
{
    // Every input high; channel 5's output conducts, pulling its pin low.
    loadBus(QStringLiteral("[%1]\nsensed.BYTE=255\nPIO.BYTE=32\n").arg(kDS2408));
    openOnePort();
    addEntry(kDS2408 + QStringLiteral("S"), QStringLiteral("S1"));
    addEntry(kDS2408 + QStringLiteral("S2"), QStringLiteral("S2"));
    addEntry(kDS2408 + QStringLiteral("Y5"), QStringLiteral("S70"));

    // 1 from S (channel 0), 4 from S2 and 32 from Y5 make 37. Other inputs are high as well, but
    // without an entry they add nothing. For the Y entry the bit tells that the output conducts,
    // although its pin is low.
    EXPECT_EQ(GetDS2408(ctx, kDS2408), 37);
}

TEST_F(SwitchFixture, RawCountReadsEveryInputAndClearsTheLatches)
{
    loadBus(QStringLiteral("[%1]\nsensed.BYTE=129\n").arg(kDS2408));
    openOnePort();
    addEntry(kDS2408 + QStringLiteral("S"), QStringLiteral("S1"));
    // 129 is 128 + 1: bit 7 counts although the address has an entry for channel 0 only.
    EXPECT_EQ(DS2408Hex(ctx, kDS2408), 129);
    ASSERT_EQ(bus->writeLog().size(), 1);
    EXPECT_TRUE(bus->writeLog().first().contains(QStringLiteral("latch")));

    bus->failReads(kDS2408, -1);
    EXPECT_EQ(DS2408Hex(ctx, kDS2408), -1);
    // DS2408Hex reports a failed read as -1, outside the 0 to 255 of a byte. GetDS2408 gives 0 and
    // a log line, so its 0 alone does not tell a failure from all channels off.
    EXPECT_EQ(GetDS2408(ctx, kDS2408), 0);
    EXPECT_TRUE(host.logged(QStringLiteral("GetDS2408 iBit=")));
}

TEST_F(SwitchFixture, RecordsForSwitchesOnlyAndKeptAcrossLoads)
{
    const QString other = QStringLiteral("0000000000007729");
    addEntry(kDS2408 + QStringLiteral("S"), QStringLiteral("S1"));
    addEntry(kDS2408 + QStringLiteral("Y5"), QStringLiteral("S70"));
    addEntry(kVane + QStringLiteral("D"), QStringLiteral("R33"));
    addEntry(other + QStringLiteral("Y7"), QStringLiteral("S71"));
    // The planted 77 shows whether an existing record is kept or replaced by a new one.
    ctx.sensors.DS2408Dictionary.insert(kDS2408, DS2408{255, 77});

    SetDS2408SwitchMask(ctx);

    // The two entries of one address share a record, the other switch gets its own and the vane
    // none.
    EXPECT_EQ(ctx.sensors.DS2408Dictionary.size(), 2);
    EXPECT_EQ(ctx.sensors.DS2408Dictionary.value(kDS2408).value, 77);
    EXPECT_TRUE(ctx.sensors.DS2408Dictionary.contains(other));
    EXPECT_FALSE(ctx.sensors.DS2408Dictionary.contains(kVane));
}

// One reading of the vane and the direction it must show. north is in the units of the count, not
// in degrees: 36 less 20 is 16 and shows 20, just as a count of 16 does with north at 0.
struct VaneCase
{
    const char *name;
    int north;
    int count;
    int shown;
};

class VaneTest : public SwitchFixture, public ::testing::WithParamInterface<VaneCase>
{
};

TEST_P(VaneTest, CountBecomesTheDirectionToTenDegrees)
{
    const VaneCase &c = GetParam();
    loadBus(QStringLiteral("[%1]\nsensed.BYTE=%2\n").arg(kVane).arg(c.count));
    openOnePort();
    addEntry(kVane + QStringLiteral("D"), QStringLiteral("R33"));
    // The value is written only on a change, so starting at -1 makes sure that a direction of 0 is
    // written as well.
    host.device(QStringLiteral("R33"))->value = -1;
    ctx.settings.NorthDirection = qint16(c.north);

    EXPECT_FALSE(DS2408Options(ctx, kVane, QStringLiteral("COM1")));

    EXPECT_EQ(host.DeviceValue(QStringLiteral("R33")), c.shown);
    EXPECT_EQ(host.DeviceString(QStringLiteral("R33")), QString::number(c.shown));
}

// A count behind north falls below 0 and wraps, so 10 with north at 20 shows 350. A count of 253
// rounds up to 360, which is shown as 0.
INSTANTIATE_TEST_SUITE_P(Cases, VaneTest,
                         ::testing::Values(VaneCase{"HalfTensRoundToEven", 0, 16, 20},
                                           VaneCase{"ThreeSixtyShowsAsZero", 0, 253, 0},
                                           VaneCase{"NorthBehindTheCountWraps", 20, 10, 350},
                                           VaneCase{"NorthAhead", 20, 36, 20}),
                         [](const ::testing::TestParamInfo<VaneCase> &i) { return std::string(i.param.name); });

TEST_F(SwitchFixture, VaneWritesItsStringEveryPollAndItsValueOnChange)
{
    loadBus(QStringLiteral("[%1]\nsensed.BYTE=64\n").arg(kVane));
    openOnePort();
    addEntry(kVane + QStringLiteral("D"), QStringLiteral("R33"));
    EXPECT_FALSE(DS2408Options(ctx, kVane, QStringLiteral("COM1")));
    // Drops the calls of the first poll, so that only what a repeat of the same direction writes
    // is checked.
    host.calls.clear();

    EXPECT_FALSE(DS2408Options(ctx, kVane, QStringLiteral("COM1")));
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("SetDeviceString R33")});
    // No Switch or Relay devices for a vane's inputs.
    EXPECT_EQ(ctx.sensors.SensorList.ubound(), 1);
}

TEST_F(SwitchFixture, VaneReadErrorIsAFailedReadNotADirection)
{
    loadBus(QStringLiteral("[%1]\nsensed.BYTE=64\n").arg(kVane));
    openOnePort();
    addEntry(kVane + QStringLiteral("D"), QStringLiteral("R33"));
    // A last known direction is in place; the failed poll must leave both value and string as they
    // are and return true.
    host.device(QStringLiteral("R33"))->value = 90;
    host.device(QStringLiteral("R33"))->string = QStringLiteral("90");
    bus->failReads(kVane, -1);

    EXPECT_TRUE(DS2408Options(ctx, kVane, QStringLiteral("COM1")));

    EXPECT_EQ(host.DeviceValue(QStringLiteral("R33")), 90);
    EXPECT_EQ(host.DeviceString(QStringLiteral("R33")), QStringLiteral("90"));
    EXPECT_EQ(sensorErrors(), 1);
}

TEST_F(SwitchFixture, EightChannelsFromOneByteAndNothingFromAFailedOne)
{
    loadBus(QStringLiteral("[%1]\nsensed.BYTE=5\n").arg(kDS2408));
    openOnePort();
    ctx.sensors.DS2408Dictionary.insert(kDS2408, DS2408{});

    // The byte is built from the entries, so a new switch's channels are
    // registered by the first read and show their state from the second.
    EXPECT_FALSE(DS2408Options(ctx, kDS2408, QStringLiteral("COM1")));
    EXPECT_FALSE(DS2408Options(ctx, kDS2408, QStringLiteral("COM1")));

    // Channels 0-3 registered as switches (S1..), 4-7 as relays (S70..).
    const QStringList want{"S1", "S2", "S3", "S4", "S70", "S71", "S72", "S73"};
    // 5 is 1 + 4, so channels 0 and 2 are on with status 2 and the rest show 3.
    const QList<int> wantStatus{2, 3, 2, 3, 3, 3, 3, 3};
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_EQ(status(want[ch]), wantStatus[ch]) << "channel " << ch;
    EXPECT_EQ(ctx.sensors.DS2408Dictionary.value(kDS2408).value, 5);

    host.calls.clear();
    bus->failReads(kDS2408, -1);
    EXPECT_TRUE(DS2408Options(ctx, kDS2408, QStringLiteral("COM1")));
    for (const QString &dc : want)
        EXPECT_TRUE(callsFor(dc).isEmpty()) << qPrintable(dc);
    // A failed byte taken as 0 would have switched S1 to 3; the status and the record keep the
    // last good reading instead.
    EXPECT_EQ(status(QStringLiteral("S1")), 2);
    EXPECT_EQ(ctx.sensors.DS2408Dictionary.value(kDS2408).value, 5);
}

} // namespace
