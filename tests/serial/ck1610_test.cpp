/*
 * Checks how status lines of a CK1610 are parsed and then applied to the host's devices. The parse
 * cases call parseCK1610Line directly. The receive tests append text to CK1610Buffer and run
 * CK1610Receive, which takes out the lines ended by "#", sets R1 to R8 from a relay status or R9
 * to R12 from an input status, and sends S0 when the last line was an input status. Devices are
 * added first, and results are read from the host, the database and the ports of the fixture.
 */
#include "serial/ck1610.h"

#include "rxfixture.h"

namespace {

// For a line that is not recognised, input and bits are filler: the test returns before it
// compares them.
struct ParseCase
{
    const char *line;
    bool recognised;
    bool input;
    int bits;
};

class CK1610Parse : public ::testing::TestWithParam<ParseCase>
{};

// The character third from the end decides, whatever precedes it: IS1A is a relay status with bits
// 0x1A. A 0 in that place also gives a relay status, as in S0ff. Three characters are too few
// (I0F), and digits that are not hex give bits 0 (S0zz).
TEST_P(CK1610Parse, LetterBeforeTheTwoDigitsDecides)
{
    const ParseCase &c = GetParam();
    const auto status = parseCK1610Line(QString::fromLatin1(c.line));
    ASSERT_EQ(status.has_value(), c.recognised) << c.line;
    if (!status)
        return;
    EXPECT_EQ(status->input, c.input) << c.line;
    EXPECT_EQ(status->bits, c.bits) << c.line;
    EXPECT_EQ(status->firstUnit, c.input ? 9 : 1);
    EXPECT_EQ(status->unitCount, c.input ? 4 : 8);
    EXPECT_EQ(status->sensorType, c.input ? 11 : 12);
}

INSTANTIATE_TEST_SUITE_P(Lines, CK1610Parse,
                         ::testing::Values(ParseCase{"xI05", true, true, 0x05}, ParseCase{"S0S81", true, false, 0x81},
                                           ParseCase{"SI0F", true, true, 0x0F}, ParseCase{"I0F", false, false, 0},
                                           ParseCase{"S0ff", true, false, 0xFF}, ParseCase{"S0zz", true, false, 0},
                                           ParseCase{"IS1A", true, false, 0x1A}, ParseCase{"xxS", false, false, 0},
                                           ParseCase{"ab12", false, false, 0}, ParseCase{"12S1", false, false, 0}));

class CK1610ReceiveTest : public RxFixture
{
protected:
    // Appends, so lines left over from an earlier call are handled along with the new text; an
    // empty text just runs the receiver again.
    void arrive(const QString &text)
    {
        ctx.serial.CK1610Buffer += text;
        CK1610Receive(ctx);
    }
    QString dc(int unit) const { return QStringLiteral("R") + QString::number(unit); }
    // The host's state of units first..last as a string of 1 (on) and 0.
    QString states(int first, int last)
    {
        // The lowest unit comes first, so the string shows the bits in reverse: 0x05 on R9 to R12
        // reads 1010.
        QString s;
        for (int u = first; u <= last; ++u)
            s += host.DeviceStatus(dc(u)) == 2 ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }
    void addDevices()
    {
        for (int u = 1; u <= 12; ++u)
            host.addDevice(dc(u));
    }
};

TEST_F(CK1610ReceiveTest, InputStatusSetsInputsAndAsksForTheRelays)
{
    addDevices();
    // Only R9 has a table, so R11, which 0x05 also turns on, adds no row.
    ctx.sensors.DiscreteDictionary.insert(QStringLiteral("R9"), QStringLiteral("tblDoor"));
    arrive(QStringLiteral("xI05#"));
    EXPECT_EQ(states(9, 12), QStringLiteral("1010"));
    EXPECT_EQ(host.DeviceValue(QStringLiteral("R9")), 1);
    EXPECT_EQ(host.devicelastchange(QStringLiteral("R9")), clock);
    EXPECT_EQ(database.discrete, QStringList{QStringLiteral("tblDoor=1")});
    EXPECT_EQ(ports.sent, QStringList{QStringLiteral("CK1610 S0")});
    EXPECT_FALSE(ctx.serial.InterruptService);
}

TEST_F(CK1610ReceiveTest, RelayStatusSetsRelaysWithoutFurtherRequest)
{
    addDevices();
    arrive(QStringLiteral("S0S81#"));
    EXPECT_EQ(states(1, 8), QStringLiteral("10000001"));
    EXPECT_TRUE(ports.sent.isEmpty());
    EXPECT_TRUE(ctx.serial.CK1610Buffer.isEmpty());
}

TEST_F(CK1610ReceiveTest, DeviceAlreadyInStateKeepsAllButItsHtmlString)
{
    addDevices();
    ctx.settings.UseHTML = true;
    ctx.sensors.DiscreteDictionary.insert(QStringLiteral("R1"), QStringLiteral("tblPump"));
    host.SetDeviceValue(QStringLiteral("R1"), 1);
    host.setdevicestatus(QStringLiteral("R1"), 2);
    // Forgets the calls made by the setup, so that what is checked below comes from the receiver
    // alone.
    host.calls.clear();
    arrive(QStringLiteral("S001#"));
    EXPECT_TRUE(host.calls.contains(QStringLiteral("SetDeviceString R1")));
    // The trailing space in " R1 " finds calls that pass a value after the code.
    // SetDeviceLastChange ends with the code, so it is compared by name, and SetDeviceString R1
    // remains allowed.
    for (const QString &call : std::as_const(host.calls))
        EXPECT_FALSE(call.contains(QLatin1String(" R1 ")) || call == QLatin1String("SetDeviceLastChange R1")) << call.toStdString();
    EXPECT_TRUE(database.discrete.isEmpty());
}

TEST_F(CK1610ReceiveTest, LastLineDecidesTheRelayRequest)
{
    addDevices();
    // Two input lines lead to a single S0, and the later 0x0F overrides 0x01, leaving all four
    // inputs on.
    arrive(QStringLiteral("xI01#S000#xI0F#"));
    EXPECT_EQ(states(9, 12), QStringLiteral("1111"));
    EXPECT_EQ(ports.sent, QStringList{QStringLiteral("CK1610 S0")});
    ports.sent.clear();
    arrive(QStringLiteral("xI01#junk#"));
    EXPECT_TRUE(ports.sent.isEmpty()) << "an unrecognised last line asks for nothing";
}

TEST_F(CK1610ReceiveTest, LinesWaitUntilTheDatabaseAnswers)
{
    addDevices();
    ctx.database.DatabaseCreated = false;
    arrive(QStringLiteral("S0FF#"));
    // While DatabaseCreated is false the line stays in the buffer whole and no device changes.
    EXPECT_EQ(ctx.serial.CK1610Buffer, QStringLiteral("S0FF#"));
    EXPECT_EQ(states(1, 8), QStringLiteral("00000000"));
    ctx.database.DatabaseCreated = true;
    arrive(QString());
    EXPECT_EQ(states(1, 8), QStringLiteral("11111111"));
}

TEST_F(CK1610ReceiveTest, HostFailureIsLoggedAndLeavesLaterLinesInTheBuffer)
{
    addDevices();
    host.failDeviceCalls = true;
    arrive(QStringLiteral("S0FF#S000#"));
    EXPECT_EQ(logCount(QStringLiteral("CK1610Receive:")), 1);
    // The failing line is already out of the buffer and is not tried again; the one after it waits
    // for the next call. InterruptService has to be cleared on this path too.
    EXPECT_EQ(ctx.serial.CK1610Buffer, QStringLiteral("S000#"));
    EXPECT_FALSE(ctx.serial.InterruptService);
}

} // namespace
