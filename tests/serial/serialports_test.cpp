// Opening and closing the three board ports, against pseudo-terminals.
#include "serialfixture.h"

#include "support/hostlog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace {

using SerialPorts = SerialFixture;

// InitCommPort looks the number up in the fixture's serial.ini, so "3" must land on the slave path
// written for COM3. Bytes written to the port then come out of the master side the test holds,
// which shows that the open port is really connected to the terminal.
TEST_F(SerialPorts, TheTemp05PortOpensOnItsMappedDeviceAndCarriesCommands)
{
    EXPECT_TRUE(boards.InitCommPort(QStringLiteral("3")));
    EXPECT_EQ(logCount(QStringLiteral("Temp05/08 Comm Port 3 Opened")), 1);
    EXPECT_EQ(boards.port(SerialBoards::Temp05).devicePath(), temp05.slavePath());
    boards.port(SerialBoards::Temp05).write("TMP");
    EXPECT_EQ(temp05.receive(3), QByteArrayLiteral("TMP"));

    boards.CloseCommPort(QStringLiteral("3"));
    EXPECT_FALSE(boards.port(SerialBoards::Temp05).isOpen());
    EXPECT_EQ(logCount(QStringLiteral("Closed Comm Port 3")), 1);
}

// Each case spoils one of the two inputs: the first three pass an unusable port text with good
// settings, the last a good port whose settings carry q where the parity letter belongs.
struct BadPortCase
{
    const char *port;
    const char *settings;
};

class BadPorts : public SerialFixture, public ::testing::WithParamInterface<BadPortCase> {};

// Every attempt reports the open routine's error, the failure and the close.
TEST_P(BadPorts, TwoReportedAttemptsAndNoPort)
{
    const QString port = QString::fromLatin1(GetParam().port);
    // InitCommPort takes only the port text, so the settings must be in the context before the
    // call.
    ctx.settings.CommSettings = QString::fromLatin1(GetParam().settings);
    EXPECT_FALSE(boards.InitCommPort(port));
    EXPECT_EQ(hostlog::startingWith(host, QStringLiteral("Open Comm Port ") + port + QStringLiteral(" Error")), 2);
    // The two spaces before the number belong to the logged text, and logCount compares whole
    // texts. With the empty port the expected line simply ends in those spaces.
    EXPECT_EQ(logCount(QStringLiteral("Error Opening Temp05/08 Comm Port number  ") + port), 2);
    EXPECT_EQ(logCount(QStringLiteral("Closed Comm Port ") + port), 2);
    EXPECT_FALSE(boards.port(SerialBoards::Temp05).isOpen());
}

INSTANTIATE_TEST_SUITE_P(Texts, BadPorts,
                         ::testing::Values(BadPortCase{"", "9600,n,8,1"}, BadPortCase{"COM3", "9600,n,8,1"},
                                           BadPortCase{"0", "9600,n,8,1"}, BadPortCase{"3", "9600,q,8,1"}));

// A device that is not there is no setting to report twice: one line, and
// the port is tried again until it appears (portreturn_test.cpp).
TEST_F(SerialPorts, AnAbsentDeviceIsReportedOnce)
{
    // COM99 has no entry in the fixture's serial.ini, so the name falls back to the system device
    // numbered one lower. The test needs a machine without that device.
    EXPECT_FALSE(boards.InitCommPort(QStringLiteral("99"))); // /dev/ttyS98
    EXPECT_EQ(hostlog::startingWith(host, QStringLiteral("Temp05/08 on COM99 (/dev/ttyS98) cannot be opened: ")), 1);
    EXPECT_EQ(hostlog::startingWith(host, QStringLiteral("Error Opening")), 0);
    EXPECT_EQ(hostlog::startingWith(host, QStringLiteral("Closed Comm Port")), 0);
    EXPECT_FALSE(boards.port(SerialBoards::Temp05).isOpen());
    EXPECT_TRUE(boards.portAwaited(SerialBoards::Temp05));
    boards.CloseCommPort(QStringLiteral("99"));
}

// Opening a port that is already open succeeds but ignores the new settings: the rate stays at
// 9600 although 2400 was asked for. New settings take effect only through a close and a new open.
TEST_F(SerialPorts, AnOpenPortKeepsItsSettingsUntilClosed)
{
    ASSERT_TRUE(boards.InitCommPort(QStringLiteral("3")));
    EXPECT_TRUE(boards.OpenCommPort(QStringLiteral("3"), QStringLiteral("2400,e,7,1")));
    EXPECT_EQ(boards.port(SerialBoards::Temp05).settings().baudRate, 9600);
}

// Uses the failure line as the signal for the moment between two attempts. The base call comes
// first so that the line is recorded before the flag is set, and ctx must be set before any
// matching line is logged, because it is used without a check.
class StoppingHost : public FakeHost
{
public:
    PluginContext *ctx = nullptr;
    void writelog(const QString &source, const QString &text) override
    {
        FakeHost::writelog(source, text);
        if (text.startsWith(QStringLiteral("Error Opening")))
            ctx->core.ShuttingDown = true; // the shutdown begins between attempts
    }
};

// A bad port text is normally tried twice, as BadPorts shows. With the flag raised during the
// first failure line, the opener must give up after one.
TEST_F(SerialPorts, AShutdownBetweenAttemptsStopsTheOpener)
{
    StoppingHost stopping;
    stopping.appPath = host.appPath;
    stopping.ctx = &ctx;
    ctx.hs = &stopping;
    EXPECT_FALSE(boards.InitCommPort(QStringLiteral("x")));
    int failures = 0;
    for (const auto &l : stopping.log)
        failures += l.text.startsWith(QStringLiteral("Error Opening")) ? 1 : 0;
    EXPECT_EQ(failures, 1);
    // The stopping host is local to the test while the context lives on in the fixture, so the
    // pointer goes back before the local host is destroyed.
    ctx.hs = &host;
}

TEST_F(SerialPorts, QuasarOpensWithDtrDroppedAndTheCK1610WithDtrRaised)
{
    EXPECT_TRUE(boards.InitQuasarPort(QStringLiteral("4")));
    EXPECT_TRUE(boards.InitCK1610Port(QStringLiteral("5")));
    // The two openers leave the line in opposite states, so neither can stand in for the other.
    EXPECT_FALSE(boards.port(SerialBoards::Quasar).isDataTerminalReady());
    EXPECT_TRUE(boards.port(SerialBoards::CK1610).isDataTerminalReady());
    boards.setQuasarDTR(true);
    EXPECT_TRUE(boards.port(SerialBoards::Quasar).isDataTerminalReady());
    EXPECT_EQ(logCount(QStringLiteral("Quasar Comm Port 4 Opened")), 1);
    EXPECT_EQ(logCount(QStringLiteral("CK1610 Comm Port 5 Opened")), 1);
    boards.CloseQuasarPort(QStringLiteral("4"));
    // The line can be set only on an open port: after the close the call throws instead of doing
    // nothing.
    EXPECT_THROW(boards.setQuasarDTR(false), platform::SerialError);
}

// The marker is appended between two opens. Reading back exactly "kept" shows both that the first
// open left the file empty and that the second neither truncated nor added to it.
TEST_F(SerialPorts, TheCK1610LogFileIsMadeOnceAndNeverOverwritten)
{
    const QString path = root.filePath(QStringLiteral("Data/Vorlanta/CK1610Log.txt"));
    ASSERT_TRUE(boards.InitCK1610Port(QStringLiteral("5")));
    ASSERT_TRUE(QFile::exists(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("kept");
    f.close();
    boards.CloseCK1610Port(QStringLiteral("5"));
    ASSERT_TRUE(boards.InitCK1610Port(QStringLiteral("5")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArrayLiteral("kept"));
}

// Before the start-up has made the Data folder the log cannot be made: the
// failure is reported and the result is False although the port is open.
TEST_F(SerialPorts, AMissingDataFolderFailsTheCK1610OpenerButLeavesThePortOpen)
{
    // The fixture's constructor has already made Data/Vorlanta, so it is removed again to reach
    // the state before start-up.
    ASSERT_TRUE(QDir(root.filePath(QStringLiteral("Data"))).removeRecursively());
    EXPECT_FALSE(boards.InitCK1610Port(QStringLiteral("5")));
    EXPECT_TRUE(boards.port(SerialBoards::CK1610).isOpen());
    EXPECT_GT(hostlog::startingWith(host, QStringLiteral("InitCK1610Port:")), 0);
}

// A terminal may hand over its bytes in pieces of any size, so the receiver joins the chunks and
// only the joined text is compared.
TEST_F(SerialPorts, ArrivingCharactersReachTheBoardHandlerInOrder)
{
    // Records what each board is given; the Quasar port stays closed.
    struct Receiver : BoardReceiver
    {
        QByteArray temp05;
        QByteArray ck1610;
        void Temp05Received(const QByteArray &chunk) override { temp05 += chunk; }
        void QuasarReceived(const QByteArray &) override { ADD_FAILURE() << "Quasar chunk"; }
        void CK1610Received(const QByteArray &chunk) override { ck1610 += chunk; }
        void PortError(int, const QString &) override {}
    };
    auto owned = std::make_unique<Receiver>();
    // The reference is taken before ownership passes to the boards. Moving the unique_ptr does not
    // move the object, so it stays valid while the boards keep this receiver.
    const Receiver &seen = *owned;
    boards.setReceiver(std::move(owned));
    const QByteArray &temp05Seen = seen.temp05;
    const QByteArray &ck1610Seen = seen.ck1610;
    ASSERT_TRUE(boards.InitCommPort(QStringLiteral("3")));
    ASSERT_TRUE(boards.InitCK1610Port(QStringLiteral("5")));
    temp05.send(QByteArrayLiteral("TMP\r\nSensor A\r\n"));
    ck1610.send(QByteArrayLiteral("S0S81#"));
    // Reception runs through the event loop, so the test must pump it. It waits for 15 and 6
    // bytes, the lengths of the two texts sent, for at most 30 seconds of real time; the fixture's
    // frozen clock plays no part.
    QDeadlineTimer deadline(30000);
    while ((temp05Seen.size() < 15 || ck1610Seen.size() < 6) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(temp05Seen, QByteArrayLiteral("TMP\r\nSensor A\r\n"));
    EXPECT_EQ(ck1610Seen, QByteArrayLiteral("S0S81#"));
}

// Boards without a receive side report what arrives as an error; nothing is
// dropped silently.
TEST_F(SerialPorts, CharactersWithoutAReceiverAreReportedAsAnError)
{
    ASSERT_TRUE(boards.InitCommPort(QStringLiteral("3")));
    temp05.send(QByteArrayLiteral("TMP\r\n"));
    // The same check ends the wait and decides the result, so a slow machine only waits longer.
    const auto reported = [this] {
        for (const auto &l : host.log)
            if (l.text.startsWith(QStringLiteral("Temp05/08 Comm Port receive"))
                && l.text.contains(QStringLiteral("Object required: 'BoardReceiver'")))
                return true;
        return false;
    };
    QDeadlineTimer deadline(30000);
    while (!reported() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(reported()) << "waited for the receive error to be logged";
}

} // namespace

namespace {

TEST_F(SerialFixture, TheMinuteWorksQuasarSampleRaisesDtrOnItsPort)
{
    ctx.services.serial = &boards;
    ASSERT_TRUE(boards.InitQuasarPort(QStringLiteral("4")));
    // The Quasar port opens with DTR dropped, so finding it raised afterwards can only come from
    // the form's sample.
    form().GetQuasarData();
    EXPECT_TRUE(boards.port(SerialBoards::Quasar).isDataTerminalReady());
}

} // namespace
