// A started plug-in (board only, SQLite history) whose Temp05/08 is pulled
// and plugged back, or plugged in only after the start: the board sits on a
// pseudo-terminal behind a link, as a USB adapter behind its by-id name.
#include "boardroot.h"
#include "database/databaseconnection.h"
#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "plugin/hspi.h"
#include "serial/serialboards.h"
#include "support/hostlog.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <memory>

namespace {

using namespace std::chrono_literals;

class BoardReturn : public ::testing::Test, protected BoardRoot
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepareRoot());
        ASSERT_NO_FATAL_FAILURE(mapThroughLink());
    }

    PluginContext &ctx() { return plugin.context(); }
    QString logText() const { return hostlog::lines(host).join(QLatin1Char('\n')); }
    void start()
    {
        plugin.RegisterCallback(&host);
        plugin.InitIO(0);
        ASSERT_TRUE(ctx().core.PluginReady);
        auto *boards = dynamic_cast<SerialBoards *>(ctx().services.serial);
        ASSERT_NE(boards, nullptr);
        boards->setReopenWaits(50ms, 400ms);
        // A cycle the board stops sending ends after this quiet time.
        boards->setCycleQuietTime(50ms);
    }
    // Waits for the rows of the cycles read (a cycle's row comes once it is
    // read); true when there are `count`.
    bool rowsBecome(qsizetype count)
    {
        return waitFor([&] { return rows() >= count; }, 10000) && rows() == count;
    }

    // One reading cycle of a board: sensor 1 first, as it always sends.
    void cycle(PseudoTerminal &from, const char *first, const char *second)
    {
        from.send(QByteArray("Reading sensors\r\nTemp #01 [28A1B2C3D4E5F601] = ") + first
                  + "F\r\nTemp #02 [28A1B2C3D4E5F602] = " + second + "F\r\n");
        const QString shown = QString::fromLatin1(second);
        ASSERT_TRUE(waitFor([&] {
            const QString dc = ctx().sensors.Temp05DeviceCode[2][0];
            return !dc.isEmpty() && host.device(dc) && host.device(dc)->string == shown;
        })) << "the board's second reading was not shown\n" << qPrintable(logText());
    }

    qsizetype rows()
    {
        dbaccess::Session s(vorlanta::db::SensorDatabase(ctx()));
        const auto table = dbaccess::Catalog(s).findTable(QStringLiteral("Temperature"), Qt::CaseInsensitive);
        if (!table)
            return 0;
        return s.query(QStringLiteral("SELECT * FROM %1").arg(dbaccess::Dialect::quote(*table))).size();
    }

    hspi plugin;
};

TEST_F(BoardReturn, APulledBoardIsLoggedOnceAndANewOneOnTheSamePathGivesRowsAgain)
{
    ASSERT_NO_FATAL_FAILURE(start());
    cycle(board, "71.6", "65.1");
    cycle(board, "71.8", "65.3");
    ASSERT_TRUE(rowsBecome(1)) << rows();

    unplug(board);
    const QString lost = QStringLiteral("Temp05/08 on COM3 (%1) lost: hung up").arg(linkPath());
    ASSERT_TRUE(waitFor([&] { return host.logged(lost); })) << qPrintable(logText());
    EXPECT_FALSE(ctx().settings.Temp05PortOpen);

    PseudoTerminal replacement;
    ASSERT_TRUE(replacement.ok());
    plug(replacement);
    // The start-up exchange again: the new board is asked for its version.
    EXPECT_EQ(replacement.receive(3).left(3), QByteArrayLiteral("VER"));
    EXPECT_TRUE(ctx().settings.Temp05PortOpen);
    const QString back = QStringLiteral("Temp05/08 on COM3 (%1) read again").arg(linkPath());
    EXPECT_FALSE(host.logged(back)) << "back before it answered";

    // The cycle that answers the return's exchange and the next one each
    // write the row of their readings.
    cycle(replacement, "72.1", "66.1");
    EXPECT_TRUE(host.logged(back)) << qPrintable(logText());
    cycle(replacement, "72.2", "66.2");
    EXPECT_TRUE(rowsBecome(3)) << rows();
    EXPECT_EQ(hostlog::exactly(host, lost), 1) << qPrintable(logText());
    EXPECT_EQ(hostlog::exactly(host, back), 1) << qPrintable(logText());
}

// The board is pulled and plugged back three times. The last time another
// program's terminal takes the number the board left while its link still
// points there (a stale link; a reused /dev/ttyUSB0 is the same): that
// terminal opens but never answers. It is given up and the path tried
// again, and once the link leads to the board's new terminal the board gets
// its start-up exchange there and is read again.
TEST_F(BoardReturn, ABoardBackThreeTimesIsAskedEachTimeAlsoAfterAStrangersTerminalTookItsNumber)
{
    ASSERT_NO_FATAL_FAILURE(start());
    auto *boards = dynamic_cast<SerialBoards *>(ctx().services.serial);
    boards->setAnswerWait(1s);
    // What a terminal is sent until it holds `command` (the exchange is
    // paced out: TMP follows VER after the board's quiet time).
    const auto heardUntil = [](PseudoTerminal &terminal, QByteArray &heard, const char *command) {
        for (int i = 0; i < 30 && !heard.contains(command); ++i)
            heard += terminal.receive(1, 1000);
        return heard.contains(command);
    };
    const QString back = QStringLiteral("Temp05/08 on COM3 (%1) read again").arg(linkPath());
    const QString silent = QStringLiteral("Temp05/08 on COM3 (%1) opens but sends nothing").arg(linkPath());
    cycle(board, "71.6", "65.1");
    cycle(board, "71.8", "65.3");
    ASSERT_TRUE(rowsBecome(1)) << rows();

    std::unique_ptr<PseudoTerminal> current;
    PseudoTerminal *plugged = &board;
    std::unique_ptr<PseudoTerminal> stranger;
    constexpr int kReturns = 3;
    for (int r = 1; r <= kReturns; ++r) {
        const qsizetype lost = hostlog::startingWith(host, QStringLiteral("Temp05/08 on COM3 (%1) lost").arg(linkPath()));
        if (r < kReturns) {
            unplug(*plugged);
        } else {
            const QString left = plugged->slavePath();
            plugged->hangUp(); // the link stays
            ASSERT_TRUE(waitFor([&] { return boards->portAwaited(SerialBoards::Temp05); })) << qPrintable(logText());
            stranger = std::make_unique<PseudoTerminal>();
            ASSERT_TRUE(stranger->ok());
            // The kernel hands out the number the board left, as a rule;
            // where it did not, the link is made to point as it would.
            if (stranger->slavePath() != left)
                plug(*stranger);
            QByteArray heard;
            ASSERT_TRUE(heardUntil(*stranger, heard, "VER")) << "the stranger's terminal was not opened\n"
                                                             << qPrintable(logText());
            EXPECT_EQ(hostlog::exactly(host, back), r - 1) << "read again on a terminal that never answered";
        }
        ASSERT_TRUE(waitFor([&] {
            return hostlog::startingWith(host, QStringLiteral("Temp05/08 on COM3 (%1) lost").arg(linkPath())) > lost;
        })) << "return " << r << "\n" << qPrintable(logText());
        auto next = std::make_unique<PseudoTerminal>();
        ASSERT_TRUE(next->ok());
        plug(*next); // where the path leads now
        QByteArray heard;
        ASSERT_TRUE(heardUntil(*next, heard, "VER")) << "return " << r << ": " << heard.constData() << "\n"
                                                     << qPrintable(logText());
        current = std::move(next);
        plugged = current.get();
        // The board answers as it does: with a reading cycle.
        cycle(*plugged, "72.0", QByteArray::number(60 + r).append(".5").constData());
        EXPECT_TRUE(heardUntil(*plugged, heard, "TMP")) << "return " << r << ": " << heard.constData();
        ASSERT_TRUE(waitFor([&] { return hostlog::exactly(host, back) == r; }))
            << "return " << r << "\n" << qPrintable(logText());
    }
    EXPECT_EQ(hostlog::startingWith(host, silent), 1) << qPrintable(logText());
    EXPECT_TRUE(rowsBecome(1 + kReturns)) << rows();
}

// Another program takes the terminal number a pulled board left (its link
// still points there) and writes its prompt every few moments, answering
// what it is sent as a shell does. Its text is not the board's: no "read
// again", nothing of it read as board lines, one line for it however often
// the path is tried. When the path leads to the board again, the board's
// answer makes it back, the cycle it answers with included, and a board
// that answers is never given up while it sends, however slowly.
TEST_F(BoardReturn, AStrangersPromptOnAPulledBoardsNumberIsNoAnswer)
{
    ASSERT_NO_FATAL_FAILURE(start());
    auto *boards = dynamic_cast<SerialBoards *>(ctx().services.serial);
    boards->setAnswerWait(1s);
    const QString back = QStringLiteral("Temp05/08 on COM3 (%1) read again").arg(linkPath());
    const QString notTheBoard = QStringLiteral("Temp05/08 on COM3 (%1) opens but sends nothing").arg(linkPath());
    cycle(board, "71.6", "65.1");
    cycle(board, "71.8", "65.3");
    ASSERT_TRUE(rowsBecome(1)) << rows();

    const QString left = board.slavePath();
    board.hangUp(); // the link stays
    ASSERT_TRUE(waitFor([&] { return boards->portAwaited(SerialBoards::Temp05); })) << qPrintable(logText());
    PseudoTerminal stranger;
    ASSERT_TRUE(stranger.ok());
    if (stranger.slavePath() != left)
        plug(stranger);
    QTimer prompt;
    QObject::connect(&prompt, &QTimer::timeout, &prompt, [&] { stranger.send("$ "); });
    prompt.start(100);
    // Opened, asked twice and given up, at least twice over (unless it
    // is taken for the board).
    QByteArray heard;
    QElapsedTimer waited;
    waited.start();
    // (Each opening takes the exchange's pacing and two answer waits: a
    // generous bound for a busy machine.)
    while (waited.elapsed() < 240000 && heard.count("VER") < 4 && hostlog::exactly(host, back) == 0) {
        const QByteArray got = stranger.receive(1, 1000);
        heard += got;
        if (got.contains("VER") || got.contains("TMP"))
            stranger.send("\r\nbash: " + got.trimmed() + ": command not found\r\n$ ");
    }
    prompt.stop();
    ASSERT_EQ(hostlog::exactly(host, back), 0) << qPrintable(logText());
    ASSERT_GE(heard.count("VER"), 4) << heard.constData() << "\n" << qPrintable(logText());
    EXPECT_EQ(hostlog::startingWith(host, notTheBoard), 1) << qPrintable(logText());
    EXPECT_EQ(hostlog::containing(host, QStringLiteral("command not found")), 0) << qPrintable(logText());
    EXPECT_EQ(hostlog::containing(host, QStringLiteral("$ ")), 0) << qPrintable(logText());

    // The board's new terminal, where the path leads now. Its first answer
    // is its prompt alone (not yet its own line), then its cycle.
    PseudoTerminal returned;
    ASSERT_TRUE(returned.ok());
    plug(returned);
    heard.clear();
    for (int i = 0; i < 30 && !heard.contains("VER"); ++i)
        heard += returned.receive(1, 1000);
    ASSERT_TRUE(heard.contains("VER")) << qPrintable(logText());
    returned.send("> ");
    cycle(returned, "72.0", "61.5");
    ASSERT_TRUE(waitFor([&] { return hostlog::exactly(host, back) == 1; })) << qPrintable(logText());
    const int attempts = boards->reopenAttempts(SerialBoards::Temp05);
    const qsizetype lost = hostlog::containing(host, QStringLiteral(" lost"));
    // Cycles slower than the answer waits: the board is read, not re-opened.
    for (const char *second : {"61.6", "61.7", "61.8"}) {
        // The board silent for longer than two answer waits.
        hosttest::runUntil([] { return false; }, 2500);
        cycle(returned, "72.0", second);
    }
    EXPECT_TRUE(rowsBecome(5)) << rows() << "\n" << qPrintable(logText());
    EXPECT_EQ(boards->reopenAttempts(SerialBoards::Temp05), attempts);
    EXPECT_EQ(hostlog::containing(host, QStringLiteral(" lost")), lost) << qPrintable(logText());
    EXPECT_EQ(hostlog::startingWith(host, notTheBoard), 1) << qPrintable(logText());
    EXPECT_EQ(hostlog::exactly(host, back), 1) << qPrintable(logText());
    EXPECT_TRUE(ctx().settings.Temp05PortOpen);
}

// A board slow to answer its return's exchange is asked once more before
// its terminal is given up; its answer to that makes it back.
TEST_F(BoardReturn, ABoardSlowToAnswerIsAskedAgainBeforeItIsGivenUp)
{
    ASSERT_NO_FATAL_FAILURE(start());
    auto *boards = dynamic_cast<SerialBoards *>(ctx().services.serial);
    // Longer than the quiet time that paces the exchange out (4 s).
    boards->setAnswerWait(3s);
    cycle(board, "71.6", "65.1");
    unplug(board);
    ASSERT_TRUE(waitFor([&] { return boards->portAwaited(SerialBoards::Temp05); })) << qPrintable(logText());

    PseudoTerminal replacement;
    ASSERT_TRUE(replacement.ok());
    plug(replacement);
    QByteArray heard;
    for (int i = 0; i < 60 && heard.count("VER") < 2; ++i)
        heard += replacement.receive(1, 1000);
    EXPECT_EQ(heard, QByteArrayLiteral("VERTMPVER")) << qPrintable(logText());
    EXPECT_TRUE(ctx().settings.Temp05PortOpen);
    cycle(replacement, "72.1", "66.1");
    const QString back = QStringLiteral("Temp05/08 on COM3 (%1) read again").arg(linkPath());
    EXPECT_EQ(hostlog::exactly(host, back), 1) << qPrintable(logText());
    EXPECT_EQ(hostlog::containing(host, QStringLiteral("opens but sends nothing")), 0) << qPrintable(logText());
    EXPECT_FALSE(boards->answerAwaited(SerialBoards::Temp05));
    EXPECT_FALSE(boards->portAwaited(SerialBoards::Temp05));
}

// A terminal lost before it answered never was the board back: no line for
// its return nor for its loss; the path is tried again and the board that
// answers there is read again, once.
TEST_F(BoardReturn, ATerminalLostBeforeItAnsweredIsTriedAgainWithoutALine)
{
    ASSERT_NO_FATAL_FAILURE(start());
    auto *boards = dynamic_cast<SerialBoards *>(ctx().services.serial);
    cycle(board, "71.6", "65.1");
    unplug(board);
    ASSERT_TRUE(waitFor([&] { return boards->portAwaited(SerialBoards::Temp05); })) << qPrintable(logText());
    const QString lost = QStringLiteral("Temp05/08 on COM3 (%1) lost: hung up").arg(linkPath());
    ASSERT_EQ(hostlog::exactly(host, lost), 1) << qPrintable(logText());

    PseudoTerminal brief;
    ASSERT_TRUE(brief.ok());
    plug(brief);
    EXPECT_EQ(brief.receive(3).left(3), QByteArrayLiteral("VER"));
    unplug(brief);
    ASSERT_TRUE(waitFor([&] { return boards->portAwaited(SerialBoards::Temp05); })) << qPrintable(logText());

    PseudoTerminal replacement;
    ASSERT_TRUE(replacement.ok());
    plug(replacement);
    EXPECT_EQ(replacement.receive(3).left(3), QByteArrayLiteral("VER"));
    cycle(replacement, "72.1", "66.1");
    const QString back = QStringLiteral("Temp05/08 on COM3 (%1) read again").arg(linkPath());
    EXPECT_EQ(hostlog::exactly(host, back), 1) << qPrintable(logText());
    EXPECT_EQ(hostlog::exactly(host, lost), 1) << qPrintable(logText());
}

TEST_F(BoardReturn, ABoardPluggedInAfterTheStartIsReadOnceItAppears)
{
    QFile::remove(linkPath());
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_FALSE(ctx().settings.Temp05PortOpen);
    EXPECT_EQ(hostlog::startingWith(host, QStringLiteral("Temp05/08 on COM3 (%1) cannot be opened: ").arg(linkPath())), 1)
        << qPrintable(logText());
    EXPECT_EQ(hostlog::startingWith(host, QStringLiteral("Error Opening Temp05/08 Comm Port")), 0) << qPrintable(logText());

    plug(board);
    ASSERT_TRUE(waitFor([&] { return ctx().settings.Temp05PortOpen; })) << qPrintable(logText());
    EXPECT_EQ(hostlog::exactly(host, QStringLiteral("Temp05/08 Comm Port 3 Opened")), 1) << qPrintable(logText());
    EXPECT_EQ(board.receive(3).left(3), QByteArrayLiteral("VER"));
    cycle(board, "71.6", "65.1");
    cycle(board, "71.8", "65.3");
    EXPECT_TRUE(rowsBecome(1)) << rows();
}

} // namespace
