/*
 * Checks the reading of version 4 board lines, first by classifying lines and converting single
 * items, then by passing whole lines to TemperatureReceiveVersion4 with a fake host. The kind of
 * line decides which devices are written; one weather line carries direction, speed, gust and rain
 * together. The fixture opens and ends a board line around each call, so cycles build up in the
 * context from one line to the next, and several tests rely on what an earlier line left behind.
 */
#include "boardfixture.h"

#include "serial/temp05protocol.h"
#include "serial/temp05v4.h"
#include "sensors/readings.h"

namespace {

// Each sample must set its own flag and no other. Humidity without a number and humidity with one
// are separate kinds, and a weather line is known by its row of equals signs.
TEST(Temp05V4Line, KindsOfRecordedLines)
{
    struct Case { const char *line; bool t, h1, hn, v, r, w, list; };
    const Case cases[] = {
        {"Sensor #01 [9A000000B1C2D310] = 72.5C", true, false, false, false, false, false, false},
        {"Humidity = 40", false, true, false, false, false, false, false},
        {"Humidity #02 = 40", false, false, true, false, false, false, false},
        {"TEMP05 V4.16", false, false, false, true, false, false, false},
        {"Relay = ON,OFF", false, false, false, false, true, false, false},
        {"=====NNE,12mph,18mph,1.23in", false, false, false, false, false, true, false},
        {"03 9A000000B1C2D310 DS1820 x", false, false, false, false, false, false, true},
    };
    for (const Case &c : cases) {
        const Temp05V4Kinds k = ClassifyTemp05V4Line(QString::fromLatin1(c.line));
        SCOPED_TRACE(c.line);
        EXPECT_EQ(k.temperature, c.t);
        EXPECT_EQ(k.humidity1, c.h1);
        EXPECT_EQ(k.numberedHumidity, c.hn);
        EXPECT_EQ(k.version, c.v);
        EXPECT_EQ(k.relay, c.r);
        EXPECT_EQ(k.weather, c.w);
        EXPECT_EQ(k.sensorList, c.list);
    }
}

// A leading zero is dropped, so "01" becomes "1". "00" is no sensor when the second argument is
// true and sensor 30 when it is false. For wind, 12 mph is 19.3 km/h, shown as 19, and 23 mph is
// about 20 knots. 199 passes but 200 gives no value, as does text that does not begin with a
// digit.
TEST(Temp05V4Line, SensorNumbersAndWindItems)
{
    EXPECT_EQ(NormalizedV4SensorNumber(QStringLiteral("01"), true), QStringLiteral("1"));
    EXPECT_EQ(NormalizedV4SensorNumber(QStringLiteral("12"), true), QStringLiteral("12"));
    EXPECT_EQ(NormalizedV4SensorNumber(QStringLiteral("00"), true), QString());
    EXPECT_EQ(NormalizedV4SensorNumber(QStringLiteral("00"), false), QStringLiteral("30"));
    EXPECT_EQ(V4WindValue(QStringLiteral("12mph"), 1), 19.0);
    EXPECT_EQ(V4WindValue(QStringLiteral("23mph"), 2), 20.0);
    EXPECT_EQ(V4WindValue(QStringLiteral("199mph"), 0), 199.0);
    EXPECT_FALSE(V4WindValue(QStringLiteral("200mph"), 0));
    EXPECT_FALSE(V4WindValue(QStringLiteral("mph"), 0));
    EXPECT_FALSE(V4WindValue(QStringLiteral("x1mph"), 0));
}

// Feeds single lines to the version 4 reader. Each device starts at "50", a text that none of the
// readings below produce, so an unwritten device is noticed.
class Version4 : public BoardFixture
{
protected:
    Version4()
    {
        ctx.settings.Temp05Version5 = false;
        ctx.settings.VersionAfter416OrUsingV1 = true;
        // Index 30 is needed because older boards' sensor 00 is stored there.
        for (int n : {1, 3, 30}) {
            board(n, 0) = QStringLiteral("R%1").arg(n);
            addDevice(QStringLiteral("R%1").arg(n), QStringLiteral("50"));
        }
    }
    QString text(const QString &dc) const { return host.device(dc)->string; }
    // As the port's receive handler reads a line (sensors/readings.h).
    void receive(const QString &line)
    {
        BeginBoardLine(ctx, Temp05Cycles);
        TemperatureReceiveVersion4(ctx, line);
        EndBoardLine(ctx);
    }
};

// The cases share one device and depend on their order: the last expects the 22 that the case
// before it wrote. 72.5C gives 72.5 * 1.8 + 32 = 162.5, and -60 without a unit is taken as
// Fahrenheit and shown 226 higher, as 166. 185.5F shows 0 here, whereas the version 5 reader keeps
// the old text.
TEST_F(Version4, TemperatureReadings)
{
    struct Case { const char *line; bool metric; const char *shown; };
    const Case cases[] = {
        {"Sensor #03 = 72.5C", false, "162.5"},
        {"Sensor #03 = -60", false, "166"},
        {"Sensor #03 = 185.5F", false, "0"},
        {"Sensor #03 = 186F", false, "186"},
        {"Sensor #03 = 71.6F", true, "22"},
        {"Sensor #03 = ???", false, "22"}, // a failed reading keeps the last one
    };
    for (const Case &c : cases) {
        ctx.settings.metricTemp = c.metric;
        receive(QString::fromLatin1(c.line));
        EXPECT_EQ(text(QStringLiteral("R3")), QString::fromLatin1(c.shown)) << c.line;
    }
}

TEST_F(Version4, SensorOneBeginsTheCycleWhoseRowComesOnceItIsRead)
{
    ctx.settings.UseDatabase = true;
    ctx.settings.UseCSV = {true, false, false};
    receive(QStringLiteral("Sensor #01 = 70.1F"));
    EXPECT_TRUE(trace.isEmpty()) << qPrintable(trace.join(u','));
    EXPECT_EQ(text(QStringLiteral("R1")), QStringLiteral("70.1"));
    // The second line of sensor 1 ends the first cycle and brings its row. GetCSVData gets 0, the
    // index of the one UseCSV entry that is on.
    receive(QStringLiteral("Sensor #01 = 70.3F"));
    EXPECT_EQ(trace, (QStringList{QStringLiteral("GetCSVData 0"), QStringLiteral("Log_Temperature")}));
}

TEST_F(Version4, SensorZeroOfOldBoardsIsSensorThirty)
{
    ctx.settings.VersionAfter416OrUsingV1 = false;
    receive(QStringLiteral("Sensor #00 = 60.0F"));
    EXPECT_EQ(text(QStringLiteral("R30")), QStringLiteral("60"));
}

// Plays a whole session into an empty map, so the humidity and wind devices must be registered
// before their readings can be shown. All four lines count as transactions, the relay line
// included.
TEST_F(Version4, RecordedSessionWithDiscovery)
{
    ctx.sensors.SensorDiscovery = true;
    ctx.settings.StoreRelay = QList<bool>(8);
    // Kilometres per hour: speeds of 12 and 18 mph are shown as 19 and 29.
    ctx.settings.metricWind = 1;
    const QStringList lines = recordedLines(QStringLiteral("temp05_v4_session.txt"));
    ASSERT_EQ(lines.size(), 4);
    for (const QString &line : lines)
        receive(line);
    EXPECT_EQ(text(QStringLiteral("R1")), QStringLiteral("162.5"));
    EXPECT_EQ(board(1, 6), QStringLiteral("R41"));
    EXPECT_EQ(text(QStringLiteral("R41")), QStringLiteral("40%"));
    EXPECT_EQ(board(1, 1), QStringLiteral("R33"));
    EXPECT_EQ(text(QStringLiteral("R33")), QStringLiteral("NNE"));
    EXPECT_EQ(host.DeviceValue(QStringLiteral("R33")), 22); // 22.5 degrees
    EXPECT_EQ(host.DeviceValue(QStringLiteral("R41")), 40);
    EXPECT_EQ(text(QStringLiteral("R34")), QStringLiteral("19"));
    EXPECT_EQ(text(QStringLiteral("R35")), QStringLiteral("29"));
    EXPECT_TRUE(ctx.serial.Relay05State[0]);
    EXPECT_EQ(ctx.sensors.TransactionCount, 4);
    EXPECT_EQ(logCount(QStringLiteral("TemperatureReceiveVersion4")), 0);
}

// The rows and the station upload take a wind direction from its value:
// the bearing of the name shown, in plain text and in HTML.
TEST_F(Version4, AWindDirectionsValueIsTheBearingItShows)
{
    board(1, 1) = QStringLiteral("R33");
    addDevice(QStringLiteral("R33"));
    struct Case { const char *sent; bool html; int degrees; const char *shown; };
    const Case cases[] = {
        {"SE", false, 135, "SE"},
        {"NNE", false, 22, "NNE"}, // 22.5, halves to even
        {"N", false, 0, "N"},
        {"WNW", true, 292, "(292\u00B0)"},
        {"SE", true, 135, "(135\u00B0)"},
        {"NNW", true, 338, "(338\u00B0)"}, // 337.5
    };
    for (const Case &c : cases) {
        ctx.settings.UseHTML = c.html;
        receive(QStringLiteral("=====%1,5mph,8mph,0.00in").arg(QLatin1String(c.sent)));
        EXPECT_EQ(host.DeviceValue(QStringLiteral("R33")), c.degrees) << c.sent;
        // The degree sign in a plain char literal takes two bytes in UTF-8, so reading it as
        // Latin-1 would never match the shown text.
        const QString shown = QString::fromUtf8(c.shown);
        EXPECT_TRUE(text(QStringLiteral("R33")).contains(shown)) << c.sent << ": " << qPrintable(text(QStringLiteral("R33")));
    }
}

// A calibrated wind direction tells the calibrated bearing beside the name
// the board sent: the one its value holds, never the name's own.
TEST_F(Version4, ACalibratedWindDirectionShowsTheCalibratedBearing)
{
    board(1, 1) = QStringLiteral("R33");
    addDevice(QStringLiteral("R33"));
    calibrate(QStringLiteral("R33"), 10);
    ctx.settings.UseHTML = true;
    // The last field is the bearing without calibration. It must be absent, or the text would
    // contradict the value.
    struct Case { const char *sent; int degrees; const char *shown; const char *before; };
    const Case cases[] = {
        {"WNW", 302, "(302\u00B0)", "(292\u00B0)"}, // 292.5 + 10, halves to even
        {"SE", 145, "(145\u00B0)", "(135\u00B0)"},
    };
    for (const Case &c : cases) {
        receive(QStringLiteral("=====%1,5mph,8mph,0.00in").arg(QLatin1String(c.sent)));
        const QString shown = text(QStringLiteral("R33"));
        EXPECT_EQ(host.DeviceValue(QStringLiteral("R33")), c.degrees) << c.sent;
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.shown))) << c.sent << ": " << qPrintable(shown);
        EXPECT_FALSE(shown.contains(QString::fromUtf8(c.before))) << c.sent << ": " << qPrintable(shown);
        // The picture still follows the direction the board sent; the calibration changes only the
        // bearing.
        EXPECT_TRUE(shown.contains(QStringLiteral("sensors/") + QLatin1String(c.sent))) << qPrintable(shown);
    }
}

TEST_F(Version4, GustAboveTheStoredHighWindRaisesIt)
{
    ctx.settings.High_Wind = QStringLiteral("R36");
    board(1, 3) = QStringLiteral("R35");
    addDevice(QStringLiteral("R35"));
    addDevice(QStringLiteral("R36"), QStringLiteral("10"));
    receive(QStringLiteral("=====N,5mph,18mph,0.00in"));
    EXPECT_EQ(text(QStringLiteral("R36")), QStringLiteral("18"));
    EXPECT_TRUE(host.logged(QStringLiteral("18 MPH from 10")));
    // A speed of 200 or more is refused as a wind value, so a garbled 250 cannot become the stored
    // high wind.
    receive(QStringLiteral("=====N,5mph,250mph,0.00in"));
    EXPECT_EQ(text(QStringLiteral("R36")), QStringLiteral("18"));
}

TEST_F(Version4, GarbledLinesAreLoggedAndSkipped)
{
    // The frozen clock keeps these lines within one minute, where a repeated failure is not logged
    // again, so a single line is expected although the cut-off weather line cannot be read either.
    receive(QStringLiteral("Sensor #x9 = 70F"));
    receive(QStringLiteral("Sensor #25 = ???")); // a failed reading, counted: no error
    receive(QStringLiteral("=====N"));
    EXPECT_EQ(logCount(QStringLiteral(" TemperatureReceiveVersion4:")), 1);
}

} // namespace
