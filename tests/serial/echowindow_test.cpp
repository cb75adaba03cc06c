// The data monitor window: command lists, prompts, sending, layout.
#include "serialfixture.h"

#include "serial/echocommands.h"
#include "ui/windows/echowindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace {

TEST(EchoCommands, EachFirmwareGetsItsOwnList)
{
    const QStringList temp08 = EchoCommandList(true, true);
    const QStringList v5 = EchoCommandList(true, false);
    // The second flag is set here as well, yet the 15-entry list is expected and not the 26-entry
    // one: with the first flag off, the second does not bring the Temp08 list.
    const QStringList v4 = EchoCommandList(false, true);
    EXPECT_EQ(temp08.size(), 26);
    EXPECT_EQ(v5.size(), 19);
    EXPECT_EQ(v4.size(), 15);
    // The position counts within the bare list. The window puts an empty entry in front, so the
    // same command sits at 14 in its combo box.
    EXPECT_EQ(temp08.at(13), QStringLiteral("RLY: Actuate single relay (RLY <relay#>)"));
    EXPECT_TRUE(v5.contains(QStringLiteral("RST: Reset Rain Gauge counter")));
    EXPECT_FALSE(temp08.contains(QStringLiteral("RST: Reset Rain Gauge counter")));
    EXPECT_FALSE(v4.contains(QStringLiteral("ONA: Set Discrete On (ONA <sensorid>")));
}

// One window size with the layout it must give. The cases agree on 15 layout units per unit of
// window size: 100 more in width and height adds 1500 to each box.
struct LayoutCase
{
    int width, height;
    EchoLayout expected;
};

class EchoLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(EchoLayoutTest, BoxesFollowTheWindowAndNeverGoNegative)
{
    const LayoutCase &c = GetParam();
    const EchoLayout l = EchoWindowLayout(c.width, c.height);
    EXPECT_EQ(l.dataHeight, c.expected.dataHeight);
    EXPECT_EQ(l.dataWidth, c.expected.dataWidth);
    EXPECT_EQ(l.statusHeight, c.expected.statusHeight);
    // Only the box sizes stop at zero. The line count comes from the height after that stop and
    // may be negative, so code using it must cope with -5.
    EXPECT_EQ(l.visibleLines, c.expected.visibleLines);
}

// The expected sizes fit width * 15 - 1890 and height * 15 - 2850: 719 gives 10785 - 1890 = 8895,
// and 327 gives 4905 - 2850 = 2055. The 126 by 190 case lands exactly on zero both ways, while 100
// by 100 would fall below it. The line count is rounded to nearest, not cut: (3555 - 870) / 193 =
// 13.9 gives 14.
INSTANTIATE_TEST_SUITE_P(Sizes, EchoLayoutTest,
                         ::testing::Values(LayoutCase{719, 327, {2055, 8895, 2055, 6}},   // (2055-870)/193 = 6.1
                                           LayoutCase{100, 100, {0, 0, 0, -5}},           // -870/193
                                           LayoutCase{126, 190, {0, 0, 0, -5}},
                                           LayoutCase{819, 427, {3555, 10395, 3555, 14}}));

// The three results fit the first argument less the other two less one, held at zero: 40 - 1 - 6 -
// 1 = 32, while 7 would give -1.
TEST(EchoCommands, ScrollBringsTheNewestLinesIntoView)
{
    EXPECT_EQ(EchoScrollLines(5, 1, 6), 0);
    EXPECT_EQ(EchoScrollLines(40, 1, 6), 32);
    EXPECT_EQ(EchoScrollLines(7, 1, 6), 0) << "never scrolls up";
}

class EchoWindowTest : public SerialFixture
{
protected:
    void SetUp() override
    {
        SerialFixture::SetUp();
        // Has to be set before loadEchoWindow, which fills the command list from the firmware; a
        // later change shows only after a reload.
        ctx.settings.Temp05Version5 = true;
        openTemp05();
        ctx.settings.RelayCommandDelay = 0;
        ctx.serial.Temp05QuietInterval = 250;
        boards.loadEchoWindow();
        window = dynamic_cast<EchoWindow *>(boards.echoWindow());
        // A fatal failure in SetUp keeps the test body from running, so the tests use the pointer
        // without checking it.
        ASSERT_NE(window, nullptr);
    }
    // Calls the click handler itself, so it runs even when the position is already the current
    // one, as with choose(0) right after loading.
    void choose(int position)
    {
        window->Temp05Cmd->setCurrentIndex(position);
        window->Temp05Cmd_Click();
    }
    // Belongs to boards, not to the fixture, and must not be used after unloadEchoWindow.
    EchoWindow *window = nullptr;
};

TEST_F(EchoWindowTest, LoadingOffersTheFirmwaresListAndATemp08ReloadSwitchesIt)
{
    EXPECT_TRUE(ctx.serial.EchoOn);
    // The 19 version 5 commands plus the empty entry in front; the Temp08 list below makes 26 + 1
    // = 27.
    EXPECT_EQ(window->Temp05Cmd->count(), 20);
    EXPECT_TRUE(window->Temp05Cmd->itemText(0).isEmpty());

    ctx.serial.Temp08 = true;
    boards.loadEchoWindow(); // already loaded: nothing changes
    EXPECT_EQ(window->Temp05Cmd->count(), 20);
    // The test keeps using its old pointer from here on, so a reload has to refill the same window
    // and not make a new one.
    boards.reloadEchoWindow();
    EXPECT_EQ(window->Temp05Cmd->count(), 27);
    choose(14);
    EXPECT_EQ(window->SendString->text(), QStringLiteral("RLY"));
    EXPECT_EQ(window->Temp05CommandStep->text(), QStringLiteral("RLY: Actuate single relay (RLY <relay#>)"));
}

TEST_F(EchoWindowTest, SetOnATemp08PromptsAndSendsWithCrLf)
{
    ctx.serial.Temp08 = true;
    boards.reloadEchoWindow();
    choose(window->Temp05Cmd->findText(QStringLiteral("SET: Set parameters")));
    EXPECT_TRUE(window->EchoCrLf->isChecked());
    window->SendToTemp05_Click();
    // Five bytes: the three letters and the CR LF that the checked box adds. Choosing SET checked
    // that box; the test never does.
    EXPECT_EQ(temp05.receive(5), QByteArrayLiteral("SET\r\n"));
    EXPECT_EQ(window->Temp05CommandStep->text(),
              QStringLiteral("Update Interval, Relay Off Timer, F/C, Serial Number Display, Wind Reverse, "
                             "Set Clock, Set Log Device"));
    EXPECT_TRUE(window->SendString->text().isEmpty());
}

TEST_F(EchoWindowTest, TheEmptyEntryChangesNothingAndAPromptStaysForEverySend)
{
    window->SendString->setText(QStringLiteral("typed"));
    // Position 0 is the empty entry; running its handler must not wipe what the user typed.
    choose(0);
    EXPECT_EQ(window->SendString->text(), QStringLiteral("typed"));

    // Matched by its beginning, as the entry's full text goes on after the command.
    choose(window->Temp05Cmd->findText(QStringLiteral("TYP"), Qt::MatchStartsWith));
    const QString prompt = QStringLiteral("W=Wind, H=Humidity, B=Barometer, R=Rain, L=Lightning, V=Voltage ");
    window->SendToTemp05_Click();
    EXPECT_EQ(window->Temp05CommandStep->text(), prompt);
    window->SendString->setText(QStringLiteral("TYP 03"));
    window->SendToTemp05_Click();
    // The second send carries an argument and still leaves the prompt standing, so the prompt does
    // not depend on the bare command being sent.
    EXPECT_EQ(window->Temp05CommandStep->text(), prompt);
}

// The start takes two sends. The first, at step 1, appends RLT0 to the user's command and moves to
// step 2 with the start still pending; the second sends the command alone, clears Relay05Started
// and puts the step back to 1 for the next start.
TEST_F(EchoWindowTest, Relay05StartBehindVersion4TakesTheRelayTimerOffFirst)
{
    ctx.settings.Temp05Version5 = false;
    ctx.serial.Relay05Started = true;
    ctx.settings.Relay05QueryStep = 1;
    window->SendString->setText(QStringLiteral("VER"));
    window->SendToTemp05_Click();
    // Seven bytes, VER and RLT0 back to back: without the CR LF box nothing separates them.
    EXPECT_EQ(temp05.receive(7), QByteArrayLiteral("VERRLT0"));
    EXPECT_TRUE(ctx.serial.Relay05Started);
    EXPECT_EQ(ctx.settings.Relay05QueryStep, 2);

    window->SendString->setText(QStringLiteral("TMP"));
    window->SendToTemp05_Click();
    EXPECT_EQ(temp05.receive(3), QByteArrayLiteral("TMP"));
    EXPECT_FALSE(ctx.serial.Relay05Started);
    EXPECT_EQ(ctx.settings.Relay05QueryStep, 1);
}

TEST_F(EchoWindowTest, CloseHidesAndUnloadDropsTheWindowButNotItsTexts)
{
    boards.showEchoWindow(false);
    EXPECT_TRUE(window->isVisible());
    window->CommClose_Click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(ctx.serial.EchoOn);

    // Set while the window is hidden. The text is kept by boards, which is why it can still be
    // read after the unload below.
    boards.setCommStatus(QStringLiteral("\r\n3145: 2"));
    boards.showEchoWindow(true); // no screen here: shown without waiting
    EXPECT_TRUE(window->isVisible());
    boards.unloadEchoWindow();
    // From here on only boards may be asked, since the window is gone; Freeze then reads as false.
    EXPECT_EQ(boards.echoWindow(), nullptr);
    EXPECT_FALSE(ctx.serial.EchoOn);
    EXPECT_FALSE(boards.Freeze());
    EXPECT_EQ(boards.CommStatus(), QStringLiteral("\r\n3145: 2"));
}

// Every poll sets the texts; a hidden window must not lay them out, yet show
// the newest ones once it opens.
TEST_F(EchoWindowTest, HiddenWindowIsLeftAloneAndShowsTheNewestTextsWhenOpened)
{
    ASSERT_FALSE(window->isVisible());
    boards.setCommData(QStringLiteral("\r\nfirst"));
    boards.setCommStatus(QStringLiteral("\r\n3145: 1"));
    EXPECT_TRUE(window->CommData->toPlainText().isEmpty());
    EXPECT_TRUE(window->CommStatus->toPlainText().isEmpty());

    boards.showEchoWindow(false);
    EXPECT_TRUE(window->CommData->toPlainText().contains(QStringLiteral("first")));
    EXPECT_TRUE(window->CommStatus->toPlainText().contains(QStringLiteral("3145: 1")));
    // With the window open a new text goes to its box at once, without another show.
    boards.setCommData(QStringLiteral("\r\nsecond"));
    EXPECT_TRUE(window->CommData->toPlainText().contains(QStringLiteral("second")));

    window->CommClose_Click();
    boards.setCommData(QStringLiteral("\r\nthird"));
    EXPECT_FALSE(window->CommData->toPlainText().contains(QStringLiteral("third")));
    boards.showEchoWindow(false);
    EXPECT_TRUE(window->CommData->toPlainText().contains(QStringLiteral("third")));
}

TEST_F(EchoWindowTest, ScrollingShowsTheNewestLinesUnlessFrozen)
{
    // The window has to be open first: a hidden one gets no text, and there would be nothing to
    // scroll.
    boards.showEchoWindow(false);
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("\r\nline %1").arg(i);
    boards.setCommData(text);
    boards.ScrollEchoWindows();
    EXPECT_GT(window->CommData->verticalScrollBar()->value(), 0);

    window->Freeze->setChecked(true);
    // Back to the top by hand, so that a scroll ignoring the freeze would move the bar and be
    // noticed.
    window->CommData->verticalScrollBar()->setValue(0);
    boards.ScrollEchoWindows();
    EXPECT_EQ(window->CommData->verticalScrollBar()->value(), 0);
}

// A service without windows (no display): the window is never made, but
// its load still switches EchoOn on, the texts are still kept, and an
// opening is refused with a line in the log.
class EchoWithoutWindows : public SerialFixture
{
protected:
    void SetUp() override
    {
        SerialFixture::SetUp();
        // Comes after the base SetUp, which would otherwise be free to set the services up again
        // over it.
        ctx.services.windows = nullptr;
    }
};

TEST_F(EchoWithoutWindows, LoadingSwitchesEchoOnAndAnOpeningIsRefusedWithALine)
{
    const QString refusal = QStringLiteral("Data monitor window not available: there is no display");
    boards.loadEchoWindow();
    EXPECT_TRUE(ctx.serial.EchoOn);
    EXPECT_EQ(boards.echoWindow(), nullptr);

    boards.showEchoWindow(false);
    boards.showEchoWindow(true); // modal: returns at once, nothing to wait for
    // One line for each refused opening, modal or not.
    EXPECT_EQ(logCount(refusal), 2);
    EXPECT_EQ(boards.echoWindow(), nullptr);

    // With no window behind them these calls must do no harm, and the data text must still be
    // readable from boards.
    boards.setEchoCommandStep(QStringLiteral("Show Serial #"));
    boards.setEchoSendString(QStringLiteral("SET"));
    boards.setEchoCrLf(true);
    boards.setCommData(QStringLiteral("\r\nfirst"));
    boards.ScrollEchoWindows();
    EXPECT_EQ(boards.CommData(), QStringLiteral("\r\nfirst"));
    EXPECT_FALSE(boards.Freeze());

    // The unload has to clear EchoOn and the loaded state even though no window was ever made, or
    // the load after it would not count as a new one.
    boards.unloadEchoWindow();
    EXPECT_FALSE(ctx.serial.EchoOn);
    boards.loadEchoWindow(); // unloaded: loads again
    EXPECT_TRUE(ctx.serial.EchoOn);
}

} // namespace
