// Switch readers on the simulated bus: what a channel shows, when its host
// device is written, and which transitions reach the on/off tables.
#include "sensors/onewirereaders.h"
#include "sensors/switches.h"
#include "switchfixture.h"

namespace {

// One read of a DS2405 with the state before it and the effects wanted after it. The host's status
// and the remembered state are separate inputs because they decide different things.
struct ApplyCase
{
    // Becomes part of the test name, so it may hold only letters, digits and underscores.
    const char *name;
    int input;        // the DS2405's pin
    // 2 is on, 3 is off.
    int hostStatus;   // the device's status before the read
    // Compared with the state after polarity, not with the raw pin.
    bool last;        // SensorLastState before
    // "0" takes the pin as it is, "1" turns it round.
    const char *calc; // polarity field
    QStringList wantCalls;
    QStringList wantRows;
    bool wantLast;
};

class SwitchApply : public SwitchFixture, public ::testing::WithParamInterface<ApplyCase>
{
};

// The host's status decides whether status and last change are written, and the remembered state
// decides whether a row is logged. The string is written if either of them differs, so a read that
// agrees with both makes no call at all.
TEST_P(SwitchApply, StatusOnChangeOnlyStringEveryWriteRowPerTransition)
{
    const ApplyCase &c = GetParam();
    loadBus(QStringLiteral("[%1]\nsensed=%2\n").arg(kDS2405).arg(c.input));
    openOnePort();
    const int slot = addEntry(kDS2405 + QStringLiteral("S"), QStringLiteral("S5"), QLatin1String(c.calc));
    // Has to follow addEntry, which creates the host device.
    host.device(QStringLiteral("S5"))->status = c.hostStatus;
    setLastState(slot, c.last);

    EXPECT_FALSE(DS2405(ctx, kDS2405, QStringLiteral("COM1")));

    EXPECT_EQ(callsFor(QStringLiteral("S5")), c.wantCalls);
    EXPECT_EQ(discrete.rows, c.wantRows);
    EXPECT_EQ(lastState(slot), c.wantLast);
    if (c.wantCalls.contains(QStringLiteral("SetDeviceLastChange"))) {
        EXPECT_EQ(host.device(QStringLiteral("S5"))->lastChange, clock);
    }
    if (c.wantCalls.contains(QStringLiteral("SetDeviceString"))) {
        // The string must fit the status the read left behind, whichever of the two was written.
        EXPECT_EQ(host.DeviceString(QStringLiteral("S5")), status(QStringLiteral("S5")) == 2 ? onText() : offText());
    }
    // The raw level, before the polarity.
    EXPECT_EQ(ctx.sensors.EchoLine, QStringLiteral(" State=") + (c.input ? "True" : "False"));
}

// addEntry names the table "tbl" plus the key, and the database fake adds "=value"; each case
// appends the wanted 1 or 0.
const QString kRow = QStringLiteral("tbl") + kDS2405 + QStringLiteral("S=");

// In the case switched by hand the pin is 0 and the remembered state is off, so the sensor never
// changed: the host goes from 2 back to 3 and no row is logged. In the inverted case the pin is 1,
// which polarity "1" turns into off; against a remembered on, that is a transition with row 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchApply,
    ::testing::Values(
        ApplyCase{"UnchangedAndAgreeing", 0, 3, false, "0", {}, {}, false},
        ApplyCase{"OffToOn", 1, 3, false, "0",
                  {"setdevicestatus 2", "SetDeviceLastChange", "SetDeviceString"}, {kRow + "1"}, true},
        ApplyCase{"HostAlreadyShowsTheNewState", 1, 2, false, "0", {"SetDeviceString"}, {kRow + "1"}, true},
        ApplyCase{"SwitchedByHandIsPutBackWithoutRow", 0, 2, false, "0",
                  {"setdevicestatus 3", "SetDeviceLastChange", "SetDeviceString"}, {}, false},
        ApplyCase{"InvertedHighReadsOff", 1, 2, true, "1",
                  {"setdevicestatus 3", "SetDeviceLastChange", "SetDeviceString"}, {kRow + "0"}, false}),
    [](const ::testing::TestParamInfo<ApplyCase> &i) { return std::string(i.param.name); });

// Each entry's letter picks what it shows: S the pin level, Y the output.
TEST_F(SwitchFixture, RelayEntriesShowTheOutputSwitchEntriesThePin)
{
    // A conducting output pulls its pin low: the two readings disagree.
    loadBus(QStringLiteral("[%1]\nPIO=1\n[%2]\nsensed.A=1\nPIO.B=1\n[%3]\nPIO.A=1\n")
                .arg(kDS2405, kDS2406, kDS2413));
    openOnePort();
    addEntry(kDS2405 + QStringLiteral("Y"), QStringLiteral("S70"));
    addEntry(kDS2406 + QStringLiteral("S"), QStringLiteral("S1"));
    addEntry(kDS2406 + QStringLiteral("Y1"), QStringLiteral("S71"));
    addEntry(kDS2413 + QStringLiteral("S"), QStringLiteral("S2"));
    addEntry(kDS2413 + QStringLiteral("Y1"), QStringLiteral("S72"));

    EXPECT_FALSE(DS2405(ctx, kDS2405, QStringLiteral("COM1")));
    // One reader serves both two-channel families and handles one channel per call, so each
    // address needs two calls.
    for (const QString &a : {kDS2406, kDS2413}) {
        EXPECT_FALSE(DS2406(ctx, a, QStringLiteral("COM1"), 0));
        EXPECT_FALSE(DS2406(ctx, a, QStringLiteral("COM1"), 1));
    }

    EXPECT_EQ(status(QStringLiteral("S70")), 2); // output on
    EXPECT_EQ(status(QStringLiteral("S1")), 2);  // pin high
    EXPECT_EQ(status(QStringLiteral("S71")), 2); // output on, its pin pulled low
    EXPECT_EQ(status(QStringLiteral("S2")), 3);  // pin pulled low by its own output
    EXPECT_EQ(status(QStringLiteral("S72")), 3); // output off although its pin is high
    // The DS2413 has no activity latch; that is no failed read.
    EXPECT_EQ(sensorErrors(), 0);
}

TEST_F(SwitchFixture, ActivityPulseIsShownAndLoggedThenTheLevelComesBack)
{
    // Low for 300 s, high for 300 s: 600 s later the pin is low again, but
    // the latch saw it change.
    loadBus(QStringLiteral("[Bus]\nStart=2024-03-01T12:00:00Z\n[%1]\nsensed.A=square 0 1 600\n").arg(kDS2406));
    openOnePort();
    const int slot = addEntry(kDS2406 + QStringLiteral("S"), QStringLiteral("S1"));
    addEntry(kDS2406 + QStringLiteral("S1"), QStringLiteral("S2"));
    // Off is also what the pin shows after the 600 seconds, so the level alone would give no row;
    // the rows below come from the latch.
    setLastState(slot, false);
    advanceBus(600);

    EXPECT_FALSE(DS2406(ctx, kDS2406, QStringLiteral("COM1"), 0));
    const QString row = QStringLiteral("tbl") + kDS2406 + QStringLiteral("S=");
    // Two changes, each with its row: the table never holds 0 twice in a row.
    EXPECT_EQ(discrete.rows, (QStringList{row + "1", row + "0"}));
    EXPECT_EQ(callsFor(QStringLiteral("S1")),
              (QStringList{"setdevicestatus 2", "SetDeviceLastChange", "SetDeviceString", "setdevicestatus 3",
                           "SetDeviceLastChange", "SetDeviceString"}));
    EXPECT_FALSE(lastState(slot));
    // The latches are cleared in the call for channel 1 only.
    EXPECT_TRUE(bus->writeLog().isEmpty());
    // Comes after channel 0 because clearing wipes the activity of both channels; done earlier, it
    // would lose a pulse not yet read. A single write does it.
    EXPECT_FALSE(DS2406(ctx, kDS2406, QStringLiteral("COM1"), 1));
    EXPECT_EQ(bus->writeLog().size(), 1);
    EXPECT_TRUE(bus->writeLog().value(0).contains(QStringLiteral("latch")));

    discrete.rows.clear();
    // With the latch cleared and the pin still low, the same read finds nothing new.
    EXPECT_FALSE(DS2406(ctx, kDS2406, QStringLiteral("COM1"), 0));
    EXPECT_TRUE(discrete.rows.isEmpty());
    EXPECT_EQ(status(QStringLiteral("S1")), 3);
}

TEST_F(SwitchFixture, FailedReadAppliesNothingAndLogsNoTransition)
{
    // Both pins are low while the devices and remembered states are on, so a reading applied by
    // mistake would show up as a change.
    loadBus(QStringLiteral("[%1]\nsensed=0\n[%2]\nsensed.A=0\n").arg(kDS2405, kDS2406));
    openOnePort();
    const int a = addEntry(kDS2405 + QStringLiteral("S"), QStringLiteral("S1"));
    const int b = addEntry(kDS2406 + QStringLiteral("S"), QStringLiteral("S2"));
    for (const QString &dc : {QStringLiteral("S1"), QStringLiteral("S2")})
        host.device(dc)->status = 2;
    setLastState(a, true);
    setLastState(b, true);
    bus->failReads(kDS2405, -1);
    bus->failReads(kDS2406, -1);

    // True reports the failure to the caller.
    EXPECT_TRUE(DS2405(ctx, kDS2405, QStringLiteral("COM1")));
    EXPECT_TRUE(DS2406(ctx, kDS2406, QStringLiteral("COM1"), 0));

    EXPECT_TRUE(callsFor(QStringLiteral("S1")).isEmpty());
    EXPECT_TRUE(callsFor(QStringLiteral("S2")).isEmpty());
    EXPECT_TRUE(discrete.rows.isEmpty());
    EXPECT_TRUE(lastState(a));
    EXPECT_TRUE(lastState(b));
    // One error for each failed call.
    EXPECT_EQ(sensorErrors(), 2);
    EXPECT_FALSE(ctx.sensors.EchoLine.contains(QStringLiteral("State=")));
}

TEST_F(SwitchFixture, OnlyTheFirstLoggedRowOfADeviceNamesItsTable)
{
    const int slot = addEntry(kDS2405 + QStringLiteral("S"), QStringLiteral("S1"));
    auto &l = ctx.sensors.LoggedSensorList;
    // Leaves the device's first row without a table name. The later row has one, but the search
    // ends at the first match, so no row is logged.
    l.SensorDatabaseField[0].clear();
    // The three lists run in parallel, so each gets its new element at the same index, ahead of
    // the spare row at the end.
    l.SensorDeviceCode.insert(1, QStringLiteral("S1"));
    l.SensorDatabaseField.insert(1, QStringLiteral("tblLater"));
    l.SensorDeviceType.insert(1, 11);

    UpdateDiscreteStatus(ctx, QStringLiteral("S1"), slot, true);

    // The missing table stops only the logging; the host device still follows the state.
    EXPECT_EQ(status(QStringLiteral("S1")), 2);
    EXPECT_TRUE(discrete.rows.isEmpty());
}

TEST_F(SwitchFixture, UnknownChannelWhileSetupIsOpenTouchesNothing)
{
    loadBus(QStringLiteral("[%1]\nsensed=1\n").arg(kDS2405));
    openOnePort();
    bus->failReads(kDS2405, -1); // any library call would count an error
    ctx.setup.SetupOpen = true;
    const int devices = host.deviceTotal();

    EXPECT_FALSE(DS2405(ctx, kDS2405, QStringLiteral("COM1")));
    // The byte is passed in by the caller, so this call can be checked without a DS2408 on the
    // bus.
    EXPECT_FALSE(ReadDS2408(ctx, kDS2408, QStringLiteral("COM1"), 3, 255));

    // An unchanged device count shows that the unknown channels were not registered either.
    EXPECT_EQ(host.deviceTotal(), devices);
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(sensorErrors(), 0);
}

TEST_F(SwitchFixture, DS2408ChannelsRegisterAsSwitchesThenRelaysAndKeepTheByte)
{
    // 0x04 has just bit 2 set, so channel 2 reads on and channel 6 off.
    EXPECT_FALSE(ReadDS2408(ctx, kDS2408, QStringLiteral("COM1"), 2, 0x04));
    EXPECT_FALSE(ReadDS2408(ctx, kDS2408, QStringLiteral("COM1"), 6, 0x04));
    const QStringList keys = ctx.sensors.SensorList.SerialNumber;
    ASSERT_TRUE(keys.contains(kDS2408 + QStringLiteral("S2")));
    ASSERT_TRUE(keys.contains(kDS2408 + QStringLiteral("Y6")));
    // Not in the dictionary: the device is updated all the same.
    const QString ch2 = ctx.sensors.SensorList.SerialDeviceCode[keys.indexOf(kDS2408 + QStringLiteral("S2"))];
    EXPECT_EQ(status(ch2), 2);

    // Now the address is known, with other numbers in place, so the check below can tell that the
    // byte was replaced.
    ctx.sensors.DS2408Dictionary.insert(kDS2408, DS2408{255, 99});
    // 0x21 sets bits 0 and 5. Bit 2 is clear, so channel 2 goes off.
    EXPECT_FALSE(ReadDS2408(ctx, kDS2408, QStringLiteral("COM1"), 2, 0x21));
    EXPECT_EQ(ctx.sensors.DS2408Dictionary.value(kDS2408).value, 0x21);
    EXPECT_EQ(status(ch2), 3);
}

} // namespace
