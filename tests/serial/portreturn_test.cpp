// Boards that come and go, against pseudo-terminals behind links (as
// /dev/serial/by-id names a USB adapter): Config/serial.ini maps each board's
// port to a link in the root, a pulled board is a hung-up terminal whose link
// is gone, a board plugged back is a new terminal behind the same link. The
// waits between attempts are shortened; the clock is frozen.
#include "serialfixture.h"

#include "serial/backoff.h"
#include "support/idlewait.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;
using Board = SerialBoards::Board;

struct BoardCase
{
    Board board;
    const char *port;
    const char *name;
    const char *opened;                       // the opener's line for a first open
    bool (SerialBoards::*init)(const QString &);
    bool SettingsVars::*openFlag;
    const char *startExchange;                // what a returned board is sent first
    const char *answer;                       // what the board sends back
    void (*command)(SerialBoards &);          // a command the board would be sent
};

const BoardCase kBoardCases[] = {
    {SerialBoards::Temp05, "3", "Temp05/08", "Temp05/08 Comm Port 3 Opened", &SerialBoards::InitCommPort,
     &SettingsVars::Temp05PortOpen, "VER", "TEMP08 V1.23\r\n", [](SerialBoards &b) { b.TemperatureSend(QStringLiteral("TMP")); }},
    {SerialBoards::Quasar, "4", "Quasar 3145", "Quasar Comm Port 4 Opened", &SerialBoards::InitQuasarPort,
     &SettingsVars::QuasarPortOpen, "", "", [](SerialBoards &b) { b.setQuasarDTR(true); }},
    {SerialBoards::CK1610, "5", "CK1610", "CK1610 Comm Port 5 Opened", &SerialBoards::InitCK1610Port,
     &SettingsVars::CK1610PortOpen, "S0\r", "S00#\r\n", [](SerialBoards &b) { b.CK1610Send(QStringLiteral("I0")); }},
};

void PrintTo(const BoardCase &c, std::ostream *os)
{
    *os << c.name;
}

// The handlers are not under test here; a board port without a receiver
// would log what it is given.
struct QuietReceiver : BoardReceiver
{
    void Temp05Received(const QByteArray &) override {}
    void QuasarReceived(const QByteArray &) override {}
    void CK1610Received(const QByteArray &) override {}
    void PortError(int, const QString &) override {}
};

class PortReturn : public SerialFixture
{
protected:
    PortReturn()
    {
        QFile ini(root.filePath(QStringLiteral("Config/serial.ini")));
        if (ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ini.write(QStringLiteral("[Ports]\nCOM3=%1\nCOM4=%2\nCOM5=%3\n")
                          .arg(link("3"), link("4"), link("5"))
                          .toUtf8());
        plug("3", temp05);
        plug("4", quasar);
        plug("5", ck1610);
        boards.setReceiver(std::make_unique<QuietReceiver>());
        boards.setReopenWaits(20ms, 160ms);
        ctx.services.serial = &boards;
    }

    QString link(const char *port) const { return root.filePath(QStringLiteral("board") + QLatin1String(port)); }
    void plug(const char *port, const PseudoTerminal &board)
    {
        QFile::remove(link(port));
        QFile::link(board.slavePath(), link(port));
    }
    void unplug(const char *port, PseudoTerminal &board)
    {
        board.hangUp();
        QFile::remove(link(port));
    }
    PseudoTerminal &terminal(Board board)
    {
        return board == SerialBoards::Temp05 ? temp05 : board == SerialBoards::Quasar ? quasar : ck1610;
    }

    QStringList linesSince(size_t from) const
    {
        QStringList out;
        for (size_t i = from; i < host.log.size(); ++i)
            out << host.log[i].text;
        return out;
    }
    bool logged(const QString &text) const { return hostlog::exactly(host, text) > 0; }
    QString lineOf(const BoardCase &c, const char *what) const
    {
        return QStringLiteral("%1 on COM%2 (%3) %4")
            .arg(QLatin1String(c.name), QLatin1String(c.port), link(c.port), QLatin1String(what));
    }
};

class EachBoard : public PortReturn, public ::testing::WithParamInterface<BoardCase>
{
protected:
    void openBoard()
    {
        const BoardCase &c = GetParam();
        ctx.settings.UseCK1610 = c.board == SerialBoards::CK1610;
        ASSERT_TRUE((boards.*c.init)(QLatin1String(c.port)));
        ctx.settings.*c.openFlag = true;
    }
};

TEST_P(EachBoard, APulledBoardIsLoggedOnceCostsNothingAndANewOneIsReadAgain)
{
    const BoardCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(openBoard());
    const size_t start = host.log.size();

    unplug(c.port, terminal(c.board));
    const QString lost = lineOf(c, "lost: hung up");
    ASSERT_TRUE(idlewait::sleepUntil([&] { return logged(lost); })) << qPrintable(linesSince(start).join(u'\n'));
    EXPECT_FALSE(ctx.settings.*c.openFlag);
    EXPECT_FALSE(boards.port(c.board).isOpen());
    EXPECT_TRUE(boards.portAwaited(c.board));

    // Gone: only the attempts' timer runs; commands for the board are
    // dropped without a line each.
    idlewait::DescriptorWakeups wakeups;
    const double cpuBefore = idlewait::cpuSeconds();
    c.command(boards);
    ASSERT_TRUE(idlewait::sleepUntil([&] { return boards.reopenAttempts(c.board) >= 4; }));
    EXPECT_LT(wakeups.count(), 5) << "the gone port still wakes the event loop";
    EXPECT_LT(idlewait::cpuSeconds() - cpuBefore, 0.25) << "CPU used while the board was gone";
    EXPECT_EQ(linesSince(start), QStringList{lost});

    PseudoTerminal replacement;
    ASSERT_TRUE(replacement.ok());
    plug(c.port, replacement);
    const QByteArray exchange(c.startExchange);
    if (!exchange.isEmpty()) {
        EXPECT_EQ(replacement.receive(int(exchange.size())).left(exchange.size()), exchange);
    }
    replacement.send(c.answer);
    const QString back = lineOf(c, "read again");
    ASSERT_TRUE(idlewait::sleepUntil([&] { return logged(back); })) << qPrintable(linesSince(start).join(u'\n'));
    EXPECT_EQ(linesSince(start), (QStringList{lost, back}));
    EXPECT_TRUE(ctx.settings.*c.openFlag);
    EXPECT_TRUE(boards.port(c.board).isOpen());
    EXPECT_FALSE(boards.portAwaited(c.board));
    EXPECT_FALSE(boards.answerAwaited(c.board));
    if (c.board == SerialBoards::Quasar) {
        EXPECT_FALSE(boards.port(c.board).isDataTerminalReady()) << "the Quasar samples only when asked";
    }
}

TEST_P(EachBoard, ABoardAbsentAtTheStartIsLoggedOnceAndReadOnceItAppears)
{
    const BoardCase &c = GetParam();
    ctx.settings.UseCK1610 = c.board == SerialBoards::CK1610;
    QFile::remove(link(c.port));
    const size_t start = host.log.size();
    EXPECT_FALSE((boards.*c.init)(QLatin1String(c.port)));
    const QStringList lines = linesSince(start);
    ASSERT_EQ(lines.size(), 1) << qPrintable(lines.join(u'\n'));
    EXPECT_TRUE(lines[0].startsWith(lineOf(c, "cannot be opened: "))) << qPrintable(lines[0]);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("No such file or directory"))) << qPrintable(lines[0]);

    plug(c.port, terminal(c.board));
    ASSERT_TRUE(idlewait::sleepUntil([&] { return ctx.settings.*c.openFlag; }))
        << qPrintable(linesSince(start).join(u'\n'));
    EXPECT_TRUE(boards.port(c.board).isOpen());
    EXPECT_EQ(linesSince(start).mid(1), QStringList{QLatin1String(c.opened)});
    const QByteArray exchange(c.startExchange);
    if (!exchange.isEmpty()) {
        EXPECT_EQ(terminal(c.board).receive(int(exchange.size())).left(exchange.size()), exchange);
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, EachBoard, ::testing::ValuesIn(kBoardCases),
                         [](const ::testing::TestParamInfo<BoardCase> &info) {
                             return std::string(info.param.board == SerialBoards::Temp05   ? "Temp05"
                                                : info.param.board == SerialBoards::Quasar ? "Quasar"
                                                                                           : "CK1610");
                         });

// The start-up exchange of a Temp05/08 that returns is the one of a start:
// the sensor list is asked for again with the next periodic row.
TEST_F(PortReturn, AReturnedTemp05IsAskedForItsSensorListAgain)
{
    ASSERT_TRUE(boards.InitCommPort(QStringLiteral("3")));
    ctx.settings.Temp05PortOpen = true;
    ctx.serial.DISPending = false;
    ctx.serial.DISSent = true;
    ctx.serial.RelayModuleCount = 2;
    unplug("3", temp05);
    ASSERT_TRUE(idlewait::sleepUntil([&] { return boards.portAwaited(SerialBoards::Temp05); }));
    PseudoTerminal replacement;
    plug("3", replacement);
    ASSERT_TRUE(idlewait::sleepUntil([&] { return ctx.settings.Temp05PortOpen; }));
    EXPECT_TRUE(ctx.serial.DISPending);
    EXPECT_FALSE(ctx.serial.DISSent);
    EXPECT_EQ(ctx.serial.RelayModuleCount, 0);
    boards.askForSensorListOnce();
    // VER went out at once; TMP and DIS wait for the board's quiet time.
    EXPECT_EQ(replacement.receive(3), QByteArrayLiteral("VER"));
    EXPECT_TRUE(ctx.serial.SendQueue.endsWith(QStringLiteral("DIS"))) << qPrintable(ctx.serial.SendQueue);
}

// A saved page or the minute work asks for a port that is gone: one quiet
// attempt at once, whatever the wait.
TEST_F(PortReturn, TheOpenerTriesAGonePortOnceWithoutALine)
{
    boards.setReopenWaits(600s, 600s);
    ASSERT_TRUE(boards.InitCommPort(QStringLiteral("3")));
    ctx.settings.Temp05PortOpen = true;
    unplug("3", temp05);
    ASSERT_TRUE(idlewait::sleepUntil([&] { return boards.portAwaited(SerialBoards::Temp05); }));
    const size_t start = host.log.size();
    EXPECT_FALSE(boards.InitCommPort(QStringLiteral("3")));
    EXPECT_TRUE(linesSince(start).isEmpty()) << qPrintable(linesSince(start).join(u'\n'));
    EXPECT_TRUE(boards.portAwaited(SerialBoards::Temp05));

    PseudoTerminal replacement;
    plug("3", replacement);
    EXPECT_TRUE(boards.InitCommPort(QStringLiteral("3")));
    EXPECT_FALSE(boards.portAwaited(SerialBoards::Temp05));
    // Back once it answers.
    EXPECT_TRUE(linesSince(start).isEmpty()) << qPrintable(linesSince(start).join(u'\n'));
    EXPECT_EQ(replacement.receive(3), QByteArrayLiteral("VER"));
    replacement.send("TEMP08 V1.23\r\n");
    const QString back = QStringLiteral("Temp05/08 on COM3 (%1) read again").arg(link("3"));
    ASSERT_TRUE(idlewait::sleepUntil([&] { return logged(back); })) << qPrintable(linesSince(start).join(u'\n'));
    EXPECT_EQ(linesSince(start), QStringList{back});
}

TEST_F(PortReturn, ClosingAGonePortEndsItsAttempts)
{
    ASSERT_TRUE(boards.InitCommPort(QStringLiteral("3")));
    unplug("3", temp05);
    ASSERT_TRUE(idlewait::sleepUntil([&] { return boards.portAwaited(SerialBoards::Temp05); }));
    boards.CloseCommPort(QStringLiteral("3"));
    EXPECT_FALSE(boards.portAwaited(SerialBoards::Temp05));
    PseudoTerminal replacement;
    plug("3", replacement);
    // Watched for longer than the longest wait: nothing opens it.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(100);
    ASSERT_TRUE(idlewait::sleepUntil([&] { return ticks >= 4; }));
    EXPECT_FALSE(boards.port(SerialBoards::Temp05).isOpen());
}

// Settings that cannot work are no absent device: the opener's two reported
// attempts, and no attempts after them.
TEST_F(PortReturn, ABrokenPortEntryIsNotTriedAgain)
{
    QFile ini(root.filePath(QStringLiteral("Config/serial.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[Ports]\nCOM3=board3\n");
    ini.close();
    EXPECT_FALSE(boards.InitCommPort(QStringLiteral("3")));
    EXPECT_EQ(logCount(QStringLiteral("Error Opening Temp05/08 Comm Port number  3")), 2);
    EXPECT_FALSE(boards.portAwaited(SerialBoards::Temp05));
}

TEST(Backoff, DoublesFromTheFirstWaitUpToTheLongest)
{
    struct Case
    {
        Backoff::Wait first, longest;
        std::vector<long> waits; // ms
    };
    const Case cases[] = {
        {1000ms, 60000ms, {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}},
        {20ms, 160ms, {20, 40, 80, 160, 160}},
        {500ms, 100ms, {500, 500}}, // a longest below the first is the first
        {0ms, 4ms, {1, 2, 4, 4}},   // no wait of nothing: that would spin
    };
    for (const Case &c : cases) {
        Backoff b(c.first, c.longest);
        for (size_t round = 0; round < 2; ++round) { // a reset starts again
            std::vector<long> got;
            for (size_t i = 0; i < c.waits.size(); ++i)
                got.push_back(long(b.next().count()));
            EXPECT_EQ(got, c.waits) << "first " << c.first.count() << " round " << round;
            b.reset();
        }
    }
}

} // namespace
