/*
 * Checks how version 5 board lines become readings, first in the parsing functions alone, then
 * through TemperatureReceiveVersion5 with a fake host. A received line is split into kind, number,
 * serial and value, the kind and number select a device, and the converted value is written to it.
 * Results show up as device text, value and status, as recorded host calls, and as trace entries
 * for rows and queue work. Cycle and log state stays in the context between lines, so the order of
 * receive calls matters within a test.
 */
#include "boardfixture.h"

#include "serial/temp05protocol.h"
#include "serial/temp05readings.h"
#include "sensors/readings.h"

namespace {

const QString kSerial = QStringLiteral("5F000000A1B2C310");

// In these cases control goes with an empty kind: the line is not a named reading. questionMarks
// marks a failed reading, whose value is then left empty.
struct ParseCase
{
    const char *line;
    const char *kind;
    const char *number;
    const char *serial;
    const char *value;
    bool questionMarks;
    bool control;
};

TEST(ParseTemp05V5Line, ReadsTheFieldsOfRecordedLines)
{
    // The number is the two characters after the #, so "#1 =" gives "1 " with its space, and a
    // line without a # gets "01". A serial counts only when both brackets are there: the Humidity
    // line without its closing bracket loses the serial but keeps "36%". The device list line has
    // a serial without brackets and so yields none.
    const ParseCase cases[] = {
        {"Temp #01 [5F000000A1B2C310] = 71.6F", "Temp", "01", "5F000000A1B2C310", "71.6F", false, false},
        {"Temp [5F000000A1B2C310] = 70.2F", "Temp", "01", "5F000000A1B2C310", "70.2F", false, false},
        {"Temp #1 = 70.2F", "Temp", "1 ", "", "70.2F", false, false},
        {"Temp #04 = ???", "Temp", "04", "", "", true, false},
        {"Wind Speed #01 = 23 Gust=31", "Wind Speed", "01", "", "23 Gust=31", false, false},
        {"Relay status #01 = ON,OFF", "Relay status", "01", "", "ON,OFF", false, false},
        {"1WIO Status #01 [A400000001042829] = On,Off,On,Off", "1WIO Status", "01", "A400000001042829",
         "On,Off,On,Off", false, false},
        {"Humidity #05 [4A0000004FFA3026 = 36%", "Humidity", "05", "", "36%", false, false},
        {"Reading sensors", "", "01", "", "", false, true},
        {"TEMP08 V5.08", "", "01", "", "", false, true},
        {"#07 = 5", "", "07", "", "5", false, true},
        {"05 8E0000001234AB12 DS2405 0", "", "01", "", "", false, true},
    };
    for (const ParseCase &c : cases) {
        const Temp05V5Line f = ParseTemp05V5Line(QString::fromLatin1(c.line), QStringLiteral("."));
        SCOPED_TRACE(c.line);
        EXPECT_EQ(f.kind, QString::fromLatin1(c.kind));
        EXPECT_EQ(f.number, QString::fromLatin1(c.number));
        EXPECT_EQ(f.serial, QString::fromLatin1(c.serial));
        EXPECT_EQ(f.value, QString::fromLatin1(c.value));
        EXPECT_EQ(f.questionMarks, c.questionMarks);
        EXPECT_EQ(f.control, c.control);
    }
    // The second argument is the decimal separator that replaces the point in the value, so the
    // text suits the locale in which it is later read as a number.
    EXPECT_EQ(ParseTemp05V5Line(QStringLiteral("Temp #01 = 71.6F"), QStringLiteral(",")).value, QStringLiteral("71,6F"));
}

// What counts as the board answering after its return: a line of its own in
// either firmware's grammar, never a prompt or another program's text.
TEST(Temp05Answer, OnlyTheBoardsOwnLinesAreItsAnswer)
{
    struct Case { const char *line; bool own; };
    // A prompt stuck to the end of a real line does no harm, while a prompt alone is refused. A
    // known first word is not enough ("Sensor list follows"), nor is an equals sign ("x=1"): the
    // line must have the form of a reading or a board message.
    const Case cases[] = {
        {"TEMP08 V5.10", true},
        {"Temp05 v5.0", true},
        {"Reading Sensors...", true},
        {"Temp #01 [28A1B2C3D4E5F601] = 71.6F", true},
        {"Humidity #03 [26A1B2C3D4E5F603] = 41%", true},
        {"Wind Dirn #01 = NNE", true},
        {"Sensor #01 [9A000000B1C2D310] = 72.5C>", true},
        {"=====NNE,12mph,18mph,1.23in>", true},
        {"Humidity = 40>", true},
        {"$ ", false},
        {"> ", false},
        {">", false},
        {"", false},
        {"bash: VERTMP: command not found", false},
        {"login: ", false},
        {"Sensor list follows", false},
        {"x=1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Temp05OwnLine(QString::fromLatin1(c.line)), c.own) << c.line;
    // This variant searches a raw buffer and judges only lines whose end has arrived. In the last
    // buffer the prompts before and the cut-off line after do not matter, because one complete
    // board line lies between them.
    EXPECT_FALSE(Temp05OwnLineIn("$ $ $ "));
    EXPECT_FALSE(Temp05OwnLineIn("Temp #01 [28A1B2C3D4E5F601] = 71.6F")); // no line end yet
    EXPECT_TRUE(Temp05OwnLineIn("$ > \r\nTemp #01 [28A1B2C3D4E5F601] = 71.6F\r\nTemp #0"));
}

// Feeds single lines to the version 5 reader with two temperature devices in place. R2 starts at
// "20", so a test can tell a kept text from a written one.
class Version5 : public BoardFixture
{
protected:
    Version5()
    {
        // The first index is the sensor number, the second the kind of reading. The tests below
        // use 0 for temperature, 1 to 3 for wind direction, speed and gust, 6 for humidity, 8 for
        // the barometer, 11 for switches and inputs, and 20 and 21 for the two voltages.
        board(1, 0) = QStringLiteral("R1");
        addDevice(QStringLiteral("R1"));
        board(2, 0) = QStringLiteral("R2");
        addDevice(QStringLiteral("R2"), QStringLiteral("20"));
    }
    QString text(const QString &dc) const { return host.device(dc)->string; }
    qint32 value(const QString &dc) const { return host.device(dc)->value; }
    // As the port's receive handler reads a line: the readings it notes are
    // the board's (sensors/readings.h).
    void receive(const QString &line)
    {
        BeginBoardLine(ctx, Temp05Cycles);
        TemperatureReceiveVersion5(ctx, line);
        EndBoardLine(ctx);
    }
};

// Sensor 1 begins a cycle; the cycle's row comes once the cycle is read
// (here: the next cycle begins), with this cycle's readings.
TEST_F(Version5, FirstTemperatureBeginsTheCycleWhoseRowComesOnceItIsRead)
{
    ctx.settings.UseDatabase = true;
    ctx.settings.UseCSV = {false, true, false};
    // A count other than 0, so that its reset by the row at the end of the cycle can be seen.
    ctx.serial.Temp05LogMinutes = 4;
    host.calls.clear();
    receive(QStringLiteral("Temp #01 [") + kSerial + QStringLiteral("] = 71.6F"));
    // The reading is already on the device, but no row is written yet: the cycle has only begun
    // and its other sensors may still report.
    EXPECT_TRUE(trace.isEmpty()) << qPrintable(trace.join(u','));
    EXPECT_TRUE(BoardCycleOpen(ctx, Temp05Cycles));
    EXPECT_EQ(text(QStringLiteral("R1")), QStringLiteral("71.6"));
    // The text keeps the decimal while the value is a whole number, so 71.6 is stored as 72.
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("SetDeviceValue R1 72"), QStringLiteral("SetDeviceString R1"),
                                       QStringLiteral("SetDeviceLastChange R1")}));
    EXPECT_EQ(ctx.sensors.TransactionCount, 1);
    EXPECT_EQ(ctx.serial.Temp05LastReceived, clock);

    trace.clear();
    receive(QStringLiteral("Temp #1 = 70.2F")); // number "1 ": no board cycle
    EXPECT_TRUE(trace.isEmpty());
    // The odd number still finds sensor 1's device; it only fails to count as the start of a
    // cycle.
    EXPECT_EQ(text(QStringLiteral("R1")), QStringLiteral("70.2"));

    receive(QStringLiteral("Temp #01 [") + kSerial + QStringLiteral("] = 71.8F"));
    // The second "#01" line closes the first cycle. The argument 1 is the index of the one UseCSV
    // entry that is on.
    EXPECT_EQ(trace, (QStringList{QStringLiteral("GetCSVData 1"), QStringLiteral("Log_Temperature")}));
    EXPECT_EQ(ctx.serial.Temp05LogMinutes, 0);
}

TEST_F(Version5, TemperatureConversions)
{
    struct Case { const char *line; bool metric; bool usePrevious; const char *shown; };
    // With metric on, 71.6F becomes (71.6 - 32) * 5 / 9 = 22; with it off, 21.5C becomes 21.5 *
    // 1.8 + 32 = 70.7. The power-on value is refused in both units, in Fahrenheit also at 185.5,
    // yet 86.5C is taken as a real reading. The far negative Fahrenheit reading is shown 226
    // higher: -200.3 + 226 = 25.7.
    const Case cases[] = {
        {"Temp #02 = 71.6F", true, false, "22"},
        {"Temp #02 = 21.5C", false, false, "70.7"},
        // The power-on value is a failed reading: the device keeps what it shows.
        {"Temp #02 = 85.0C", true, false, "20"},
        {"Temp #02 = 85.0C", false, true, "20"},
        {"Temp #02 = 86.5C", true, false, "86.5"},
        {"Temp #02 = 185.5F", false, false, "20"},
        {"Temp #02 = -200.3F", false, false, "25.7"},
    };
    for (const Case &c : cases) {
        // Put back before each case, so that "20" afterwards means this line wrote nothing and not
        // that an earlier result was left over.
        host.device(QStringLiteral("R2"))->string = QStringLiteral("20");
        ctx.settings.metricTemp = c.metric;
        ctx.settings.usePreviousOnBadReadings = c.usePrevious;
        receive(QString::fromLatin1(c.line));
        EXPECT_EQ(text(QStringLiteral("R2")), QString::fromLatin1(c.shown)) << c.line;
    }
    // Refused readings are an ordinary outcome and leave no error line.
    EXPECT_EQ(host.log.size(), 0u);
}

// An equal reading must not touch the host at all, or the device's last change time would move
// without a change.
TEST_F(Version5, UnchangedReadingWritesNothing)
{
    host.device(QStringLiteral("R2"))->string = QStringLiteral("70.2");
    host.calls.clear();
    receive(QStringLiteral("Temp #02 = 70.2F"));
    EXPECT_TRUE(host.calls.isEmpty());
}

// With the fixture's settings 35 leaves the device empty, while 36 is written as text and as
// value. The percent sign is not part of the version 5 text.
TEST_F(Version5, HumidityOf35IsDroppedUnlessIncluded)
{
    board(5, 6) = QStringLiteral("R41");
    addDevice(QStringLiteral("R41"));
    receive(QStringLiteral("Humidity #05 = 35%"));
    EXPECT_EQ(text(QStringLiteral("R41")), QString());
    receive(QStringLiteral("Humidity #05 = 36%"));
    EXPECT_EQ(text(QStringLiteral("R41")), QStringLiteral("36"));
    EXPECT_EQ(value(QStringLiteral("R41")), 36);
}

// Inversion turns ON into status 3 and a logged 0, where an input that is not inverted gives
// status 2 and a logged 1. The text still shows the word sent, trimmed and in capitals. The
// repeated line changes nothing but logs a second row, unlike an unchanged temperature.
TEST_F(Version5, SwitchLineWritesTextStatusAndRowEveryTime)
{
    board(7, 11) = QStringLiteral("S3");
    addDevice(QStringLiteral("S3"), QString(), 3);
    ctx.sensors.Temp05Invert[7] = true;
    ctx.sensors.Temp05DiscreteTable[7] = QStringLiteral("tblSwitch7");
    receive(QStringLiteral("Switch #07 = ON"));
    receive(QStringLiteral("Switch #07 = on "));
    EXPECT_EQ(text(QStringLiteral("S3")), QStringLiteral("ON"));
    EXPECT_EQ(host.device(QStringLiteral("S3"))->status, 3);
    EXPECT_EQ(trace, (QStringList{QStringLiteral("Log_Discrete tblSwitch7 0"), QStringLiteral("Log_Discrete tblSwitch7 0")}));
}

// The board's manual prints the module as "1WIO Status"; older firmware as
// "1WIO". Both set the module's four inputs.
TEST_F(Version5, InputModuleSetsItsFourChannels)
{
    for (const char *line : {"1WIO #2 = Off,On,Off,On", "1WIO Status #02 [A400000001042829] = Off,On,Off,On"}) {
        SCOPED_TRACE(line);
        // A module's first channel is 36 + 4 * its number, so module 2 covers 36 + 8 = 44 up to
        // 47.
        for (int i = 44; i <= 47; ++i) {
            // The board map holds the code in small letters while the device has a capital, so the
            // lookup must ignore case.
            board(i, 11) = QStringLiteral("s%1").arg(i);
            if (!host.device(QStringLiteral("S%1").arg(i)))
                addDevice(QStringLiteral("S%1").arg(i));
            // The line sends Off,On,Off,On, which means 3, 2, 3, 2. Channels 44 to 46 already hold
            // these, so only 47 changes, from 3 to 2, and only its calls and its row may appear.
            host.device(QStringLiteral("S%1").arg(i))->status = i == 45 ? 2 : 3;
        }
        LoggedSensorTable &t = ctx.sensors.LoggedSensorList;
        // The last row of this table is kept as a spare. The test fills the spare row and then
        // appends a new one, so the table keeps its form.
        t.resetToSpare();
        t.SensorDeviceCode[0] = QStringLiteral("S47");
        t.SensorDatabaseField[0] = QStringLiteral("tblIn47");
        t.appendSpare();
        host.calls.clear();
        trace.clear();
        receive(QString::fromLatin1(line));
        EXPECT_EQ(host.calls, (QStringList{QStringLiteral("setdevicestatus S47 2"), QStringLiteral("SetDeviceValue S47 1"),
                                           QStringLiteral("SetDeviceLastChange S47")}));
        EXPECT_EQ(trace, QStringList{QStringLiteral("Log_Discrete tblIn47 1")});
        EXPECT_EQ(logCount(QStringLiteral(" TemperatureReceiveVersion5")), 0);
    }
}

// A failed reading ("???") is never shown or stored, whatever
// usePreviousOnBadReadings says: the device keeps its last value. The line
// belongs to a cycle as any other (it opens one when none is open), and
// sensor 1's line still begins the cycle of sensor 1.
struct BadReadingCase
{
    const char *line;
    const char *device;
    bool cycle; // sensor 1's: the cycle reached the board's first sensor
};

// Every line runs with the setting both on and off: five lines make ten runs.
class BadReadings : public Version5, public ::testing::WithParamInterface<std::tuple<BadReadingCase, bool>> {};

TEST_P(BadReadings, KeepTheLastValue)
{
    const auto &[c, usePrevious] = GetParam();
    ctx.settings.UseDatabase = true;
    ctx.settings.usePreviousOnBadReadings = usePrevious;
    board(5, 0) = QStringLiteral("R5");
    addDevice(QStringLiteral("R5"));
    board(5, 6) = QStringLiteral("R41");
    addDevice(QStringLiteral("R41"), QStringLiteral("36%"));
    board(1, 8) = QStringLiteral("R44");
    addDevice(QStringLiteral("R44"), QStringLiteral("29.92"));
    FakeDevice *d = host.device(QString::fromLatin1(c.device));
    // Text and value are set directly on the chosen device, so the same expectations fit whichever
    // kind of sensor the case names.
    d->string = QStringLiteral("20");
    d->value = 20;
    host.calls.clear();
    receive(QString::fromLatin1(c.line));
    EXPECT_EQ(d->string, QStringLiteral("20"));
    EXPECT_EQ(d->value, 20);
    EXPECT_TRUE(host.calls.isEmpty()) << qPrintable(host.calls.join(QLatin1Char(',')));
    EXPECT_TRUE(BoardCycleOpen(ctx, Temp05Cycles));
    // Only the temperature line of sensor 1 counts as reaching the first sensor. The barometer
    // line also carries #01 and does not.
    EXPECT_EQ(BoardCycleReachedFirst(ctx, Temp05Cycles), c.cycle);
    EXPECT_EQ(logCount(QStringLiteral(" TemperatureReceiveVersion5")), 0);
}

// The first line has no spaces around the bracket or the equals sign, so the parser must not
// depend on them.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadReadings,
    ::testing::Combine(::testing::Values(BadReadingCase{"Temp #05[28A1B2C3D4E5F610]=???", "R5", false},
                                         BadReadingCase{"Temp #02 = ???", "R2", false},
                                         BadReadingCase{"Temp #01 [28A1B2C3D4E5F611] = ???", "R1", true},
                                         BadReadingCase{"Humidity #05 = ???", "R41", false},
                                         BadReadingCase{"Barometer #01 = ???", "R44", false}),
                       ::testing::Bool()));

// Module 16 starts at channel 36 + 4 * 16 = 100, the last one the map holds. That input is
// written, and the next one ends the line.
TEST_F(Version5, InputModuleBeyondTheMapEndsTheLineWithTheErrorLog)
{
    board(100, 11) = QStringLiteral("S60");
    addDevice(QStringLiteral("S60"), QString(), 2);
    receive(QStringLiteral("1WIO #16 = Off,Off,Off,Off"));
    // The channel written before the failure keeps its new state: a failed line is not undone.
    EXPECT_EQ(host.device(QStringLiteral("S60"))->status, 3);
    EXPECT_EQ(logCount(QStringLiteral(" TemperatureReceiveVersion5")), 1);
    clock = clock.addSecs(60); // the first failed line of its minute is logged
    // Two states for four inputs make this line fail too. A minute later it is logged again, so
    // the count reaches 2.
    receive(QStringLiteral("1WIO #02 = Off,On"));
    EXPECT_EQ(logCount(QStringLiteral(" TemperatureReceiveVersion5")), 2);
}

// An acknowledgement is not a reading. It frees the queue to send its next command but leaves the
// time of the last reading an hour back, so acknowledgements alone cannot make a silent board look
// alive.
TEST_F(Version5, AcknowledgementServesTheSendQueue)
{
    ctx.serial.AckNeeded = true;
    receive(QStringLiteral("Relay #01 = OK"));
    EXPECT_FALSE(ctx.serial.AckNeeded);
    EXPECT_EQ(ctx.serial.Temp05LastReceived, clock.addSecs(-3600));
    EXPECT_EQ(trace, QStringList{QStringLiteral("DoSendQueue")});
}

// The board name is recognised whatever its case, and the line is stored as received, inside
// quotation marks. Two version lines cause a single echo window reload and count as no
// transaction.
TEST_F(Version5, VersionLinesAreStoredAndTemp08Noted)
{
    receive(QStringLiteral("TEMP05 V5.02"));
    EXPECT_FALSE(ctx.serial.Temp08);
    receive(QStringLiteral("temp08 v5.08"));
    EXPECT_TRUE(ctx.serial.Temp08);
    EXPECT_EQ(host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("Temp05Version")),
              QStringLiteral("\"temp08 v5.08\""));
    EXPECT_EQ(trace, QStringList{QStringLiteral("reloadEchoWindow")});
    EXPECT_EQ(ctx.sensors.TransactionCount, 0);
}

// With discovery on, a sensor the map does not know gets a device code as its line arrives, and
// its reading is written in the same pass. Sensor 2 is already in the map and keeps R2.
TEST_F(Version5, DiscoveryRegistersChannelsOfARecordedSession)
{
    ctx.sensors.SensorDiscovery = true;
    const QStringList lines = recordedLines(QStringLiteral("temp08_session.txt"));
    ASSERT_EQ(lines.size(), 7);
    for (const QString &line : lines)
        receive(line);
    EXPECT_EQ(board(5, 6), QStringLiteral("R41"));
    EXPECT_EQ(board(2, 0), QStringLiteral("R2"));
    EXPECT_EQ(text(QStringLiteral("R2")), QStringLiteral("70.5"));
    EXPECT_EQ(board(7, 11), QStringLiteral("S1"));
    EXPECT_EQ(text(QStringLiteral("S1")), QStringLiteral("ON"));
    EXPECT_EQ(board(1, 1), QStringLiteral("R33"));
    // Sensor number 00 is kept at index 100, so the voltage of "#00" is found there.
    EXPECT_EQ(board(100, 20), QStringLiteral("R51"));
    // The last row is the spare, so the newest registered sensor is the one before it.
    EXPECT_EQ(ctx.sensors.SensorList.SerialNumber.at(ctx.sensors.SensorList.ubound() - 1),
              QStringLiteral("Internal_ADC__00V"));
    EXPECT_TRUE(ctx.serial.Temp08);
    EXPECT_EQ(host.log.size(), 0u);
}

TEST_F(Version5, BadReadingOnlyRegisters)
{
    ctx.sensors.SensorDiscovery = true;
    ctx.settings.usePreviousOnBadReadings = true;
    receive(QStringLiteral("Wind Speed #04 [3C000000E5F6A120] = ??? Gust=???"));
    // Registration keeps the number as received; the station's devices are
    // those of board sensor 1.
    EXPECT_EQ(board(4, 2), QStringLiteral("R34"));
    EXPECT_EQ(board(4, 3), QStringLiteral("R35"));
    EXPECT_EQ(ctx.sensors.SensorList.SensorT05ID[0], QStringLiteral("00:04"));
    // The device exists after registration but has no earlier reading to fall back on, so its text
    // stays empty even with usePreviousOnBadReadings on.
    EXPECT_EQ(host.device(QStringLiteral("R34"))->string, QString());
}

// The text keeps the word as sent, and the value is its bearing as a whole number: NNE is 22.5,
// which rounds half to even and gives 22. The second line comes from sensor 4 and still updates
// R33, which is mapped under sensor 1.
TEST_F(Version5, WindDirectionShowsTheWordAndHoldsDegrees)
{
    board(1, 1) = QStringLiteral("R33");
    addDevice(QStringLiteral("R33"));
    receive(QStringLiteral("Wind Dirn #01 = NNE"));
    EXPECT_EQ(text(QStringLiteral("R33")), QStringLiteral("NNE"));
    EXPECT_EQ(value(QStringLiteral("R33")), 22);
    receive(QStringLiteral("Wind Dirn #04 = NORTH"));
    EXPECT_EQ(text(QStringLiteral("R33")), QStringLiteral("NORTH"));
    EXPECT_EQ(value(QStringLiteral("R33")), 0);
}

// The text of a calibrated direction, a name or degrees as sent, shows the
// calibrated bearing its value holds (what /stat shows beside the value).
TEST_F(Version5, ACalibratedWindDirectionShowsTheCalibratedBearing)
{
    board(1, 1) = QStringLiteral("R33");
    addDevice(QStringLiteral("R33"));
    calibrate(QStringLiteral("R33"), 10);
    ctx.settings.UseHTML = true;
    // WNW is 292.5, and with the calibration of 10 it becomes 302.5, rounded half to even to 302.
    // The calibration must be added before rounding.
    receive(QStringLiteral("Wind Dirn #01 = WNW"));
    EXPECT_EQ(value(QStringLiteral("R33")), 302);
    EXPECT_TRUE(text(QStringLiteral("R33")).contains(QStringLiteral("(302\u00B0)"))) << qPrintable(text(QStringLiteral("R33")));
    receive(QStringLiteral("Wind Dirn #01 = 200"));
    EXPECT_EQ(value(QStringLiteral("R33")), 210);
    EXPECT_TRUE(text(QStringLiteral("R33")).contains(QStringLiteral("210\u00B0"))) << qPrintable(text(QStringLiteral("R33")));
}

// The board sends miles per hour and metricWind 2 shows knots: 23 * 0.869 is about 20 and 31 *
// 0.869 about 27. Both exceed the threshold of 5, so both devices switch to status 2, and the gust
// of 27 beats the stored 12.
TEST_F(Version5, WindSpeedInKnotsSwitchesAndRaisesTheHighWind)
{
    ctx.settings.metricWind = 2;
    ctx.settings.WindOnThreshold = 5;
    ctx.settings.High_Wind = QStringLiteral("R36");
    board(1, 2) = QStringLiteral("R34");
    board(1, 3) = QStringLiteral("R35");
    addDevice(QStringLiteral("R34"));
    addDevice(QStringLiteral("R35"));
    addDevice(QStringLiteral("R36"), QStringLiteral("12"));
    receive(QStringLiteral("Wind Speed #01 = 23 Gust=31"));
    EXPECT_EQ(text(QStringLiteral("R34")), QStringLiteral("20"));
    EXPECT_EQ(text(QStringLiteral("R35")), QStringLiteral("27"));
    EXPECT_EQ(host.device(QStringLiteral("R34"))->status, 2);
    EXPECT_EQ(host.device(QStringLiteral("R35"))->status, 2);
    EXPECT_EQ(text(QStringLiteral("R36")), QStringLiteral("27"));
    EXPECT_TRUE(host.logged(QStringLiteral("27 MPH from 12")));

    // A line without a gust part sets the gust to 0. The speed falls below the threshold and
    // switches off, while the stored high wind only rises and so stays at 27.
    receive(QStringLiteral("Wind Speed #01 = 3"));
    EXPECT_EQ(host.device(QStringLiteral("R34"))->status, 3);
    EXPECT_EQ(text(QStringLiteral("R35")), QStringLiteral("0"));
    EXPECT_EQ(text(QStringLiteral("R36")), QStringLiteral("27"));
}

TEST_F(Version5, VoltageLines)
{
    board(100, 20) = QStringLiteral("R51");
    board(5, 20) = QStringLiteral("R52");
    board(5, 21) = QStringLiteral("R53");
    for (const char *dc : {"R51", "R52", "R53"})
        addDevice(QString::fromLatin1(dc));
    receive(QStringLiteral("Voltage #00 = 4.98V"));
    EXPECT_EQ(text(QStringLiteral("R51")), QStringLiteral("4.98"));
    // Voltages are held in hundredths, so 4.98 becomes 498. A second voltage on the same line goes
    // to the next column.
    EXPECT_EQ(value(QStringLiteral("R51")), 498);
    receive(QStringLiteral("Voltage #05 = 4.98V 2.31V"));
    EXPECT_EQ(value(QStringLiteral("R52")), 498);
    EXPECT_EQ(text(QStringLiteral("R53")), QStringLiteral("2.31"));
    EXPECT_EQ(value(QStringLiteral("R53")), 231);

    // With this host version the voltage is no longer written to the value: 1.00V would give 100,
    // but the earlier 498 stays.
    ctx.core.HostVersionNumber = 16000;
    receive(QStringLiteral("Voltage #05 = 1.00V"));
    EXPECT_EQ(value(QStringLiteral("R52")), 498);
}

TEST(CounterReadings, RolesComeFromTheDevicesEntries)
{
    struct Case { bool w, l, n; const char *value; QList<int> types; QStringList counts; };
    // The three flags decide the type of each count in order. When none is set, only the first
    // count is returned, as type 29, and a second one is dropped.
    const QList<Case> cases{
        {true, false, true, "120,45", {31, 29}, {QStringLiteral("120"), QStringLiteral("45")}},
        {true, false, false, "120,45", {31, 33}, {QStringLiteral("120"), QStringLiteral("45")}},
        {false, true, false, "120,45", {33, 29}, {QStringLiteral("120"), QStringLiteral("45")}},
        {false, false, false, "120,45", {29}, {QStringLiteral("120")}},
        {false, false, false, "120", {29}, {QStringLiteral("120")}},
    };
    for (const Case &c : cases) {
        const QList<CounterReading> r = CounterReadings(QString::fromLatin1(c.value), c.w, c.l, c.n);
        // The size must match before the loop indexes the expected lists, so a mismatch ends the
        // test here.
        ASSERT_EQ(r.size(), c.types.size()) << c.value;
        for (int i = 0; i < r.size(); ++i) {
            EXPECT_EQ(r[i].type, c.types[i]);
            EXPECT_EQ(r[i].count, c.counts[i]);
        }
    }
}

TEST_F(Version5, GarbledLinesAreLoggedAndSkipped)
{
    // The clock stands still, so all these lines fall within one minute and repeated failures
    // share a single log line. A line that cannot be read must not stop the ones after it.
    receive(QStringLiteral("Temp #xx = 70.1F"));
    receive(QStringLiteral("Barometer #a1 = 30.01"));
    receive(QString());
    receive(QStringLiteral("Temp #02 = "));
    // The second failing the same way within the minute is counted, not logged.
    EXPECT_EQ(logCount(QStringLiteral(" TemperatureReceiveVersion5")), 1);
    // A line without a number is no reading: the device keeps what it showed.
    EXPECT_EQ(text(QStringLiteral("R2")), QStringLiteral("20"));
}

} // namespace
