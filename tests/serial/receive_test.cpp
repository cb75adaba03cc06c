/*
 * Checks how raw input from the three boards is buffered, cut into lines, echoed to the data
 * monitor and handed on. Each test feeds bytes through OnTemp05Received, OnQuasarReceived or
 * OnCK1610Received, or raises another event through Com1_OnComm or Com2_OnComm. What is left over
 * is then read from the buffers in ctx.serial, and what was handed on from the host's log and
 * devices. Input may end in the middle of a line, so the buffers carry state from one call to the
 * next, and the guards BusyServicingInterrupt and InterruptService decide whether lines may be cut
 * at all.
 */
#include "serial/receive.h"

#include "core/commandtimerform.h"
#include "rxfixture.h"

namespace {

QByteArray bytes(const char *text) { return QByteArray(text); }

class ReceiveTest : public RxFixture
{
protected:
    ReceiveTest()
    {
        // temp05Lines reads the raw-data lines in the host log, so it depends on this setting.
        ctx.settings.ShowRawData = true;
        ctx.settings.SignificantDigits = 1;
        for (int unit = 1; unit <= 12; ++unit)
            host.addDevice(QStringLiteral("R") + QString::number(unit));
    }

    // The lines TemperatureReceive was given, from its raw-data log lines.
    QStringList temp05Lines() const
    {
        // The log line holds the text followed by its bytes in braces, as in "TMP{ 54 4D 50}".
        // Cutting at the first brace leaves TMP, so test input must not contain a brace itself.
        QStringList lines;
        const QString tag = QStringLiteral("Temp05/08 Data: ");
        for (const auto &l : host.log)
            if (l.text.startsWith(tag))
                lines << l.text.mid(tag.size()).section(QLatin1Char('{'), 0, 0);
        return lines;
    }
};

TEST_F(ReceiveTest, Temp05Version5HandsOverCompleteLinesAndEchoesThem)
{
    ctx.settings.Temp05Version5 = true;
    // Two complete lines are handed over in one event and the unfinished "Sens" stays buffered. In
    // the echo a time stamp follows each line break, so the unfinished line already carries one.
    OnTemp05Received(ctx, bytes("TMP\r\nSensor A\r\nSens"));
    EXPECT_EQ(temp05Lines(), (QStringList{QStringLiteral("TMP"), QStringLiteral("Sensor A")}));
    EXPECT_TRUE(host.logged(QStringLiteral("Temp05/08 Data: TMP{ 54 4D 50}")));
    EXPECT_EQ(ctx.serial.Temp05Buffer, QStringLiteral("Sens"));
    EXPECT_FALSE(ctx.serial.BusyServicingInterrupt);
    EXPECT_EQ(ports.text, QStringLiteral("TMP\r\n12:00:00 |  Sensor A\r\n12:00:00 |  Sens"));
    EXPECT_EQ(ports.status, QStringLiteral("\r\n2"));
    EXPECT_EQ(ports.scrolls, 0);

    ctx.serial.EchoOn = true;
    // Completes the buffered "Sens" to "Sensor B". With EchoOn set the monitor now scrolls, which
    // it did not do for the first event.
    OnTemp05Received(ctx, bytes("or B\r\n"));
    EXPECT_EQ(temp05Lines().last(), QStringLiteral("Sensor B"));
    EXPECT_EQ(ports.scrolls, 1);
}

TEST_F(ReceiveTest, Temp05Version4DropsNoiseBeforeTheFirstBreak)
{
    // Without Temp05Version5 the line ends at ">". The "xx" before the first break is thrown away,
    // and the break after ">" must not stay in the buffer.
    OnTemp05Received(ctx, bytes("xx\r\nHumidity = 40>\r\n"));
    EXPECT_EQ(temp05Lines(), QStringList{QStringLiteral("Humidity = 40")});
    EXPECT_TRUE(ctx.serial.Temp05Buffer.isEmpty());
}

TEST_F(ReceiveTest, Temp05LinesWaitWhileALineIsBeingHandled)
{
    ctx.settings.Temp05Version5 = true;
    // Input that arrives while the guard is set is still collected, so nothing is lost; only the
    // cutting is put off.
    ctx.serial.BusyServicingInterrupt = true;
    OnTemp05Received(ctx, bytes("A\r\nB\r\n"));
    EXPECT_TRUE(temp05Lines().isEmpty());
    EXPECT_EQ(ctx.serial.Temp05Buffer, QStringLiteral("A\r\nB\r\n"));
    ctx.serial.BusyServicingInterrupt = false;
    // An event without new bytes is enough to hand over both waiting lines, in the order they
    // came.
    OnTemp05Received(ctx, QByteArray());
    EXPECT_EQ(temp05Lines(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

TEST_F(ReceiveTest, FullTemp05BufferIsReplacedByTheNewestInput)
{
    ctx.settings.Temp05Version5 = true;
    ctx.serial.Temp05Buffer = QString(2000, u'x');
    ctx.serial.BusyServicingInterrupt = true; // a guard left set is released too
    // The 2000 old characters are dropped rather than the new ones. This event only resets the
    // buffer and the guard, so the line is cut by the next one.
    OnTemp05Received(ctx, bytes("A\r\n"));
    EXPECT_EQ(ctx.serial.Temp05Buffer, QStringLiteral("A\r\n"));
    EXPECT_FALSE(ctx.serial.BusyServicingInterrupt);
    EXPECT_TRUE(temp05Lines().isEmpty()) << "no line is cut in the replacing event";
    OnTemp05Received(ctx, QByteArray());
    EXPECT_EQ(temp05Lines(), QStringList{QStringLiteral("A")});
}

TEST_F(ReceiveTest, Temp05TrafficPostponesTheWatchdogAndRestartsTheQuietTime)
{
    ctx.core.CommAndTimer.reset(new CommAndTimerForm(ctx));
    ctx.settings.WatchdogReload = 15;
    // The countdown has run from 15 down to 3; received data puts it back to WatchdogReload.
    // Timer2 is started with the quiet interval by the same event.
    ctx.settings.WatchdogCountdown = 3;
    ctx.serial.Temp05QuietInterval = 250;
    OnTemp05Received(ctx, bytes("x"));
    EXPECT_EQ(ctx.settings.WatchdogCountdown, 15);
    EXPECT_TRUE(ctx.core.CommAndTimer->Timer2.Enabled());
    EXPECT_EQ(ctx.core.CommAndTimer->Timer2.Interval(), 250);

    // The countdown stands at 0 with the index set, so a reload to 15 would show at once.
    ctx.settings.WatchdogIndex = 2; // a watchdog sequence is being sent
    ctx.settings.WatchdogCountdown = 0;
    Com1_OnComm(ctx, 1006, QByteArray());
    EXPECT_EQ(ctx.settings.WatchdogCountdown, 0);
    EXPECT_EQ(ctx.serial.Temp05Buffer, QStringLiteral("x")) << "an error event adds nothing";
    EXPECT_EQ(ports.status, QStringLiteral("\r\n2\r\n1006"));
}

TEST_F(ReceiveTest, QuasarHandsOverOneLinePerEvent)
{
    ctx.sensors.QuasarDeviceCode[1] = QStringLiteral("R1");
    ctx.sensors.QuasarDeviceCode[2] = QStringLiteral("R2");
    ctx.settings.metricTemp = true;
    // In contrast to the Temp05/08, the second line waits although it is complete. Line feeds are
    // removed on arrival, so a carriage return alone ends a line here.
    OnQuasarReceived(ctx, bytes("1 21.5\r\n2 22.0\r\n"));
    EXPECT_EQ(host.DeviceString(QStringLiteral("R1")), QStringLiteral("21.5"));
    EXPECT_TRUE(host.DeviceString(QStringLiteral("R2")).isEmpty());
    EXPECT_EQ(ctx.serial.QuasarBuffer, QStringLiteral("2 22.0\r"));
    EXPECT_EQ(ports.status, QStringLiteral("\r\n3145: 2"));
    EXPECT_EQ(ports.text, QStringLiteral("1 21.5\r2 22.0\r")) << "line feeds go before the echo";

    Com2_OnComm(ctx, commevent::CTS, QByteArray());
    EXPECT_TRUE(host.DeviceString(QStringLiteral("R2")).isEmpty()) << "only a receive event cuts";
    // No new bytes are needed for the next line, but it does take another receive event.
    OnQuasarReceived(ctx, QByteArray());
    EXPECT_EQ(host.DeviceString(QStringLiteral("R2")), QStringLiteral("22"));
    EXPECT_TRUE(ctx.serial.QuasarBuffer.isEmpty());
}

TEST_F(ReceiveTest, CK1610StatusAcrossTwoEventsGivesOneLine)
{
    OnCK1610Received(ctx, bytes("S0S"));
    EXPECT_EQ(ctx.serial.CK1610Buffer, QStringLiteral("S0S"));
    // The status is cut at "#". Hex 81 has bits 0 and 7 set, so R1 and R8 go on (2) and R2 goes
    // off (3). The line break after "#" reaches neither the buffer nor the echo.
    OnCK1610Received(ctx, bytes("81#\r\n"));
    EXPECT_TRUE(host.logged(QStringLiteral("CK1610Data: S0S81")));
    EXPECT_EQ(host.DeviceStatus(QStringLiteral("R1")), 2);
    EXPECT_EQ(host.DeviceStatus(QStringLiteral("R8")), 2);
    EXPECT_EQ(host.DeviceStatus(QStringLiteral("R2")), 3);
    EXPECT_TRUE(ctx.serial.CK1610Buffer.isEmpty());
    EXPECT_EQ(ports.text, QStringLiteral("S0S81#"));
    EXPECT_EQ(ports.status, QStringLiteral("\r\nCK1610: 2\r\nCK1610: 2"));
}

TEST_F(ReceiveTest, CK1610LinesWaitWhileTheBoardIsBeingServiced)
{
    // Even a complete status ending in "#" has to stay in the buffer while this flag is set.
    ctx.serial.InterruptService = true;
    OnCK1610Received(ctx, bytes("S0FF#"));
    EXPECT_EQ(ctx.serial.CK1610Buffer, QStringLiteral("S0FF#"));
    EXPECT_FALSE(host.logged(QStringLiteral("CK1610Data")));
}

// Without a line end for 2000 characters the buffers of these two boards
// would refuse all further input for good; they start over instead.
TEST_F(ReceiveTest, FullQuasarAndCK1610BuffersStartOverWithTheNewestInput)
{
    ctx.settings.metricTemp = true;
    ctx.sensors.QuasarDeviceCode[3] = QStringLiteral("R3");
    ctx.serial.QuasarBuffer = QString(2000, u'x');
    // The new line is cut in the same event that discards the old content, unlike for the
    // Temp05/08, where it waits for the next event.
    OnQuasarReceived(ctx, bytes("3 20.5\r"));
    EXPECT_EQ(host.DeviceString(QStringLiteral("R3")), QStringLiteral("20.5"));
    EXPECT_EQ(logCount(QStringLiteral("Quasar 3145 data without line end discarded")), 1);

    ctx.serial.CK1610Buffer = QString(2000, u'x');
    OnCK1610Received(ctx, bytes("S001#"));
    EXPECT_EQ(host.DeviceStatus(QStringLiteral("R1")), 2);
    EXPECT_EQ(logCount(QStringLiteral("CK1610 data without line end discarded")), 1);
}

TEST_F(ReceiveTest, NothingIsTakenAfterShutdownOrEchoedWhileFrozen)
{
    ctx.core.ShuttingDown = true;
    // All three inputs are complete lines, so the empty buffers show that the bytes were refused,
    // not that they were used up.
    OnTemp05Received(ctx, bytes("A\r\n"));
    OnQuasarReceived(ctx, bytes("1 2\r"));
    OnCK1610Received(ctx, bytes("S0FF#"));
    EXPECT_TRUE(ctx.serial.Temp05Buffer.isEmpty());
    EXPECT_TRUE(ctx.serial.QuasarBuffer.isEmpty());
    EXPECT_TRUE(ctx.serial.CK1610Buffer.isEmpty());
    EXPECT_TRUE(ports.text.isEmpty());

    ctx.core.ShuttingDown = false;
    // Freezing stops only the monitor's two boxes; the input itself must still reach the buffer.
    ports.frozen = true;
    OnCK1610Received(ctx, bytes("S0"));
    EXPECT_TRUE(ports.text.isEmpty());
    EXPECT_TRUE(ports.status.isEmpty());
    EXPECT_EQ(ctx.serial.CK1610Buffer, QStringLiteral("S0"));
}

TEST_F(ReceiveTest, Temp05LinesAreDroppedBeforeTheDatabaseAnswers)
{
    // The raw-data line is still written; the line itself goes nowhere and
    // the guard is released.
    ctx.database.DatabaseCreated = false;
    ctx.settings.Temp05Version5 = true;
    OnTemp05Received(ctx, bytes("Temp#01[10A0000000000028]=71.2\r\n"));
    EXPECT_EQ(temp05Lines(), QStringList{QStringLiteral("Temp#01[10A0000000000028]=71.2")});
    EXPECT_TRUE(ctx.serial.Temp05Buffer.isEmpty());
    EXPECT_FALSE(ctx.serial.BusyServicingInterrupt);
}

} // namespace
