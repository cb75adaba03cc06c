/*
 * Feeds single lines of a Temp05/08 sensor list to ProcessDISCommand and checks three results: the
 * changed sensor slots, the host log, and the commands recorded in trace. A line holds a list
 * number, a serial number, a chip type and trailing fields. Slots put in with addSlot stand for
 * sensors already recorded, and a line is matched to them by serial. Calls within one test share
 * the same context, so a second call starts from what the first one left.
 */
#include "boardfixture.h"

#include "serial/boardsensors.h"

namespace {

// Sixteen characters, as the board lists a serial; slot keys below may add a suffix to it, such as
// S, Y0 or K.
const QString kTemp = QStringLiteral("5F000000A1B2C310");
const QString kModule = QStringLiteral("6B0000009ABCDE29");

using BoardSensorList = BoardFixture;

// The first line has no serial and the second one of only 14 characters. Neither counts as a
// sensor, so DISPending stays set; a matched line clears it, as the next test shows.
TEST_F(BoardSensorList, ShortLinesAndOddSerialsAreIgnored)
{
    ctx.serial.DISPending = true;
    ProcessDISCommand(ctx, QStringLiteral("Reading sensors"));
    ProcessDISCommand(ctx, QStringLiteral("03 5F000000A1B2C3 DS18B20 x"));
    EXPECT_TRUE(ctx.serial.DISPending);
    EXPECT_TRUE(host.log.empty());
    // Two spaces in a row give an empty field instead of merging, so the serial would no longer be
    // the second field.
    EXPECT_EQ(SensorListFields(QStringLiteral("03  AB P M")), (QStringList{"03", "", "AB"}));
}

TEST_F(BoardSensorList, KnownTemperatureSensorTakesTheListNumber)
{
    addSlot(kTemp, QStringLiteral("R2"), QStringLiteral("00:02"));
    ctx.serial.DISPending = true;
    ProcessDISCommand(ctx, QStringLiteral("3 ") + kTemp + QStringLiteral(" DS18B20 x"));
    // Only the part before the colon is replaced, with the list number padded to two digits: 3
    // turns 00:02 into 03:02.
    EXPECT_EQ(ctx.sensors.SensorList.SensorT05ID[0], QStringLiteral("03:02"));
    EXPECT_FALSE(ctx.serial.DISPending);
    EXPECT_TRUE(host.log.empty());
    EXPECT_TRUE(trace.isEmpty());
}

TEST_F(BoardSensorList, UnknownSensorsAreReported)
{
    ProcessDISCommand(ctx, QStringLiteral("03 ") + kTemp + QStringLiteral(" DS18B20 x"));
    EXPECT_EQ(logCount(QStringLiteral(" reported by Temp05 has not yet been recorded by Vorlanta")), 1);
    EXPECT_EQ(logCount(QStringLiteral(" but not known by Vorlanta")), 0);
    ProcessDISCommand(ctx, QStringLiteral("04 ") + kTemp + QStringLiteral(" DS2423 x L"));
    EXPECT_TRUE(host.logged(QStringLiteral("Sensor ") + kTemp + QStringLiteral(" is known to Temp05 as type DS2423 N but not known by Vorlanta")));
}

// The suffix of the slot's key decides: with S the board is sent a command and the invert flag at
// the list number is set, with Y nothing is sent.
TEST_F(BoardSensorList, DS2405RegisteredAsSwitchIsSwitchedOff)
{
    const QString serial = QStringLiteral("8E0000001234AB05");
    addSlot(serial + QStringLiteral("S"), QStringLiteral("S3"), QStringLiteral("00:07"), QStringLiteral("1:0"));
    ProcessDISCommand(ctx, QStringLiteral("05 ") + serial + QStringLiteral(" DS2405 0"));
    EXPECT_EQ(trace, QStringList{QStringLiteral("SendOFACommand 05")});
    EXPECT_TRUE(ctx.sensors.Temp05Invert[5]);
    EXPECT_EQ(ctx.sensors.SensorList.SensorT05ID[0], QStringLiteral("05:05"));

    trace.clear();
    ctx.sensors.SensorList.SerialNumber[0] = serial + QStringLiteral("Y");
    ProcessDISCommand(ctx, QStringLiteral("05 ") + serial + QStringLiteral(" DS2405 0"));
    EXPECT_TRUE(trace.isEmpty());
}

TEST_F(BoardSensorList, RelayModulesRegisterTheirChannelsAndGetTheHostStates)
{
    for (int i = 0; i < 4; ++i) {
        addSlot(kModule + QStringLiteral("Y%1").arg(i), QStringLiteral("R%1").arg(70 + i));
        addDevice(QStringLiteral("R%1").arg(70 + i), QString(), i == 0 ? 2 : 3);
    }
    // The size must hold before lines[2] is read, so this is an ASSERT and not an EXPECT.
    const QStringList lines = recordedLines(QStringLiteral("temp08_dis.txt"));
    ASSERT_EQ(lines.size(), 3);
    ProcessDISCommand(ctx, lines[2]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ctx.sensors.SensorList.SerialNumber[i], kModule + QStringLiteral("Y%1").arg(i));
    EXPECT_EQ(ctx.serial.RelayModuleCount, 1);
    QStringList sends = trace.filter(QStringLiteral("TemperatureSend"));
    // Key suffixes count from 0 and relay numbers from 1, so Y0 goes out as RLY01. R70 has status
    // 2 (on) and the other three have 3 (off).
    EXPECT_EQ(sends, (QStringList{QStringLiteral("TemperatureSend RLY01<1><0> ON<0>"),
                                  QStringLiteral("TemperatureSend RLY02<1><0> OFF<0>"),
                                  QStringLiteral("TemperatureSend RLY03<1><0> OFF<0>"),
                                  QStringLiteral("TemperatureSend RLY04<1><0> OFF<0>")}));
    trace.clear();
    // The same line again counts as a further module, although its serial is unchanged. Its relays
    // follow the first four: (2 - 1) * 4 + 1 = 5, hence RLY05.
    ProcessDISCommand(ctx, lines[2]);
    EXPECT_EQ(ctx.serial.RelayModuleCount, 2);
    EXPECT_EQ(ctx.sensors.Temp05DeviceCode[44][12], QStringLiteral("R74"));
    EXPECT_TRUE(trace.filter(QStringLiteral("TemperatureSend")).first().startsWith(QStringLiteral("TemperatureSend RLY05")));
}

TEST_F(BoardSensorList, SecondChannelSlotsAreSkippedForTheSensorsFirstSlot)
{
    // The K slot comes first on purpose: a plain first match on the serial would name type K,
    // while the log has to name B.
    addSlot(kTemp + QStringLiteral("K"), QStringLiteral("R39"));
    addSlot(kTemp + QStringLiteral("B"), QStringLiteral("R37"));
    ProcessDISCommand(ctx, QStringLiteral("06 ") + kTemp + QStringLiteral(" DS2438 0"));
    EXPECT_TRUE(host.logged(QStringLiteral("but known by Vorlanta as type B")));
}

TEST_F(BoardSensorList, FirmwareFourOnlyLooksUp)
{
    ctx.settings.Temp05Version5 = false;
    addSlot(QStringLiteral("0000000000000110"), QStringLiteral("R1"));
    ProcessDISCommand(ctx, QStringLiteral("06 ") + kModule + QStringLiteral(" DS2408 0 O"));
    ProcessDISCommand(ctx, QStringLiteral("01 ") + kTemp + QStringLiteral(" DS18B20 0"));
    EXPECT_EQ(logCount(QStringLiteral("has not yet been recorded")), 1);
    EXPECT_TRUE(trace.isEmpty());
    // The count stays at the one slot added above, so neither line registered a sensor.
    EXPECT_EQ(ctx.sensors.SensorList.ubound(), 1);
}

TEST_F(BoardSensorList, ListNumberOutsideTheBoardRangeIsLogged)
{
    addSlot(QStringLiteral("8E0000001234AB05S"), QStringLiteral("S3"), QStringLiteral("00:07"), QStringLiteral("1:0"));
    // Same slot and chip as in the DS2405 test, where 05 reached Temp05Invert[5]. With 999 the
    // call has to return normally and leave one log entry.
    ProcessDISCommand(ctx, QStringLiteral("999 8E0000001234AB05 DS2405 0"));
    EXPECT_EQ(logCount(QStringLiteral("Process DIS Command:")), 1);
}

} // namespace
