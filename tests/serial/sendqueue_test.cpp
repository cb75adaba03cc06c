// The Temp05/08 send queue and its pacing, with a pseudo-terminal as board.
#include "serialfixture.h"

#include "core/vbconvert.h"
#include "support/hostlog.h"
#include "ui/windows/echowindow.h"

#include <QCheckBox>

namespace {

// Queue items are separated by kSep. A kMark at the end of an item marks a command whose parameter
// is the next item, so "RLY", kMark, kSep, "31" is a relay command with its relay.
const QChar kSep(0);
const QChar kMark(1);

// Opens the Temp05/08 port before each test, so what the queue sends can be read at the other end.
// Timer handlers are called directly, which spares the tests the real waiting time.
class SendQueue : public SerialFixture
{
protected:
    void SetUp() override
    {
        SerialFixture::SetUp();
        openTemp05();
    }
    // What the board received so far (waits briefly for `atLeast` bytes).
    QByteArray boardGot(int atLeast = 1) { return temp05.receive(atLeast, atLeast > 0 ? 30000 : 100); }
};

TEST_F(SendQueue, ARelayCommandGoesOutInTwoPacedStepsAndAwaitsItsAcknowledgement)
{
    // The call queues command and parameter but sends only the command. CheckBusyBeforeSend is
    // cleared meanwhile, because a busy wait between the two would tear them apart.
    boards.SendRelayCommand(QStringLiteral("31"));
    EXPECT_EQ(boardGot(3), QByteArrayLiteral("RLY"));
    EXPECT_FALSE(ctx.serial.CheckBusyBeforeSend);
    EXPECT_TRUE(ctx.serial.AckNeeded);
    EXPECT_TRUE(form().Timer2.Enabled()) << "the parameter waits for the quiet time";
    EXPECT_EQ(ctx.serial.SendQueue, QStringLiteral("31"));

    // A busy board does not hold the parameter back: it follows its command.
    ctx.serial.Temp05LastReceived = clock;
    form().Timer2Elapsed();
    EXPECT_EQ(boardGot(2), QByteArrayLiteral("31"));
    EXPECT_TRUE(ctx.serial.CheckBusyBeforeSend);
    EXPECT_TRUE(ctx.serial.SendQueue.isEmpty());
}

// A resend must repeat this relay command, not an older one.
TEST_F(SendQueue, TheKeptCommandIsTheOneJustSentEvenWithNothingBehindIt)
{
    // An older command for relay 05 is left here, so a call that fails to replace it is noticed.
    ctx.serial.LastCommand = QStringLiteral("RLY") + kMark + kSep + QStringLiteral("05") + kSep;
    boards.SendRelayCommand(QStringLiteral("31"));
    EXPECT_EQ(ctx.serial.LastCommand, QStringLiteral("RLY") + kMark + kSep + QStringLiteral("31"));

    // A restore text with its relay number in the command keeps all of it.
    form().Timer2.setEnabled(false);
    // The parameter 31 is still queued and its timer was running; both must go, or the next text
    // would wait behind them.
    ctx.serial.SendQueue.clear();
    boards.TemperatureSend(QStringLiteral("RLY03") + kMark + kSep + QStringLiteral(" ON") + kSep);
    EXPECT_EQ(ctx.serial.LastCommand, QStringLiteral("RLY03") + kMark + kSep + QStringLiteral(" ON") + kSep);
}

TEST_F(SendQueue, AnUnacknowledgedCommandIsQueuedAgainWhenTheBusyWaitEnds)
{
    // Both steps are sent and read away, so that AckNeeded is set and a later read sees only new
    // bytes.
    boards.SendRelayCommand(QStringLiteral("31"));
    boardGot(3);
    form().Timer2Elapsed();
    boardGot(2);
    // The board is talking: the next unmarked command waits 2 s.
    ctx.serial.Temp05LastCycle = clock.addSecs(-100);
    // One second since the last data counts as talking, while the cycle 100 s ago is far from due.
    // The 2 s wait therefore comes from the talking alone.
    ctx.serial.Temp05LastReceived = clock.addSecs(-1);
    boards.TemperatureSend(QStringLiteral("TMP"));
    EXPECT_TRUE(form().Temp05SendTimer.Enabled());
    EXPECT_EQ(form().Temp05SendTimer.Interval(), 2000);

    // The board is now quiet and no quiet time is pending, so the end of the wait can send at
    // once. TMP goes first and the unacknowledged relay command is put back behind it.
    ctx.serial.Temp05LastReceived = clock.addSecs(-30);
    form().Timer2.setEnabled(false);
    form().Temp05SendTimerElapsed();
    EXPECT_FALSE(ctx.serial.AckNeeded);
    EXPECT_EQ(boardGot(3), QByteArrayLiteral("TMP"));
    EXPECT_EQ(ctx.serial.SendQueue, QStringLiteral("RLY") + kMark + kSep + QStringLiteral("31"));
}

TEST_F(SendQueue, WithoutAnyDelayEveryItemGoesOutInOneCall)
{
    // With no relay delay and this short quiet interval there is nothing to wait for between
    // items, so one call empties the queue and Timer2 stays off.
    ctx.settings.RelayCommandDelay = 0;
    ctx.serial.Temp05QuietInterval = 250;
    boards.TemperatureSend(QStringLiteral("VER") + kSep + QStringLiteral("TMP") + kSep + QStringLiteral("DIS") + kSep);
    EXPECT_EQ(boardGot(9), QByteArrayLiteral("VERTMPDIS"));
    EXPECT_TRUE(ctx.serial.SendQueue.isEmpty()) << "the trailing separator goes with the last item";
    EXPECT_FALSE(form().Timer2.Enabled());
}

TEST_F(SendQueue, AShortQuietTimeSpacesItemsByTheRelayDelay)
{
    ctx.serial.Temp05QuietInterval = 250;
    ctx.settings.RelayCommandDelay = 300;
    boards.TemperatureSend(QStringLiteral("VER"));
    // VER has started the pacing, so TMP has to wait. The timer runs for the relay delay of 300,
    // not for the quiet interval of 250.
    boards.TemperatureSend(QStringLiteral("TMP"));
    EXPECT_EQ(boardGot(3), QByteArrayLiteral("VER"));
    EXPECT_TRUE(form().Timer2.Enabled());
    EXPECT_EQ(form().Timer2.Interval(), 300);
    EXPECT_EQ(ctx.serial.SendQueue, QStringLiteral("TMP"));
}

TEST_F(SendQueue, AClosedPortDropsTheText)
{
    ctx.settings.Temp05PortOpen = false;
    // A text for a closed port is not kept, so it cannot go out late once the port is opened.
    boards.TemperatureSend(QStringLiteral("VER"));
    EXPECT_TRUE(ctx.serial.SendQueue.isEmpty());
    // Asking for 0 bytes makes boardGot use the short limit of 100 instead of 30000, as the full
    // wait would pass without any data.
    EXPECT_TRUE(boardGot(0).isEmpty());
}

TEST_F(SendQueue, AFailedWriteIsLoggedAndTheItemStaysQueued)
{
    // Only the port is closed, so the text passes the check of the flag and fails at the write.
    // The item must stay queued because the board never got it.
    boards.port(SerialBoards::Temp05).close(); // the flag still says open
    boards.TemperatureSend(QStringLiteral("VER"));
    EXPECT_EQ(ctx.serial.SendQueue, QStringLiteral("VER"));
    EXPECT_GT(hostlog::startingWith(host, QStringLiteral("DoSendQueue:")), 0);
}

TEST_F(SendQueue, SentItemsAreEchoedUnlessFrozen)
{
    // The echo is 48 characters long, so 4990 + 48 = 5038 would pass the limit of 5000. 38
    // characters of the filler must go and the echo must stay whole.
    boards.setCommData(QString(4990, u'x'));
    boards.TemperatureSend(QStringLiteral("SET\r\n"));
    const QString echo = QStringLiteral("\r\n12:00:00 |  [Sent to Temp05:     SET<crlf> ]\r\n");
    EXPECT_EQ(boards.CommData().size(), 5000);
    EXPECT_TRUE(boards.CommData().endsWith(echo));

    boards.loadEchoWindow();
    dynamic_cast<EchoWindow &>(*boards.echoWindow()).Freeze->setChecked(true);
    const QString before = boards.CommData();
    // Ends the quiet time after SET. Otherwise TMP would only be queued, and an unchanged box
    // would prove nothing about freezing.
    form().Timer2.setEnabled(false);
    boards.TemperatureSend(QStringLiteral("TMP"));
    EXPECT_EQ(boards.CommData(), before);
}

// One row of the busy table. The two ages are subtracted from the test clock, and expected is the
// number of seconds to wait, with 0 for sending now.
struct BusyCase
{
    const char *what;
    int lastReceivedAgo; // seconds
    int lastCycleAgo;    // seconds
    int expected;
};

class BusySeconds : public SerialFixture, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusySeconds, WaitsWhileTheBoardTalksOrItsCycleIsDue)
{
    const BusyCase &c = GetParam();
    ctx.serial.Temp05LastReceived = clock.addSecs(-c.lastReceivedAgo);
    ctx.serial.Temp05LastCycle = clock.addSecs(-c.lastCycleAgo);
    // A cycle 296 s ago has passed the 295 s mark and gives 2, as does one 449 s ago. At 451 s the
    // cycle is given up and the result is 0, even though the board sent something 1 s ago.
    EXPECT_EQ(boards.Temp05BusySeconds(), c.expected) << c.what;
}

// Interval 5 minutes: the next cycle is due 295 s after the last, the cycle
// counts as lost after 450 s.
INSTANTIATE_TEST_SUITE_P(
    Times, BusySeconds,
    ::testing::Values(BusyCase{"quiet board, cycle far off", 60, 100, 0},
                      BusyCase{"board sent 1 s ago", 1, 100, 2},
                      BusyCase{"board sent 2 s ago", 2, 100, 0},
                      BusyCase{"cycle due in 4 s", 60, 296, 2},
                      BusyCase{"cycle overdue", 60, 449, 2},
                      BusyCase{"cycle lost", 1, 451, 0},
                      BusyCase{"after start-up", 3600, 3600, 0}));

TEST_F(SerialFixture, CK1610CommandsGoOutAtOnceWithACarriageReturn)
{
    ctx.settings.UseCK1610 = true;
    // With UseCK1610 set the command goes to that board instead of the queue, so a port that is
    // not open shows up as a log line at once.
    boards.SendRelayCommand(QStringLiteral("N3")); // nothing open yet
    EXPECT_GT(hostlog::startingWith(host, QStringLiteral("CK1610Send")), 0);

    ASSERT_TRUE(boards.InitCK1610Port(QStringLiteral("5")));
    boards.SendRelayCommand(QStringLiteral("N3"));
    boards.CK1610Send(QStringLiteral("I0"));
    // The text goes out as given, without the RLY command, and each one gets its own carriage
    // return.
    EXPECT_EQ(ck1610.receive(6), QByteArrayLiteral("N3\rI0\r"));
    EXPECT_TRUE(ctx.serial.SendQueue.isEmpty());
}

TEST_F(SendQueue, DiscreteOutputsAreMarkedCommandsWithTheirSensor)
{
    ctx.settings.RelayCommandDelay = 0;
    ctx.serial.Temp05QuietInterval = 250;
    // The number is the parameter of a marked command, so ONA and 07 are two items. Without delays
    // they leave together, and the bytes show that the next command does not come between them.
    boards.SendONACommand(QStringLiteral("07"));
    boards.SendOFACommand(QStringLiteral("08"));
    EXPECT_EQ(boardGot(10), QByteArrayLiteral("ONA07OFA08"));
}

} // namespace
