// The window's lifecycle on the form model: load, Cancel, the close button,
// refused and guarded Updates, the phases, the buttons and the colours.
#include "setupfixture.h"

#include "platform/errors.h"

#include "ui/windows/busy.h"
#include "support/inifixture.h"

#include <QApplication>
#include <QPushButton>
#include "ui/setup/setupcatalog.h"
#include "ui/setup/setupvalues.h"

namespace {

QString m(const char *a, int i) { return member(a, i); }
QString q(const char *s) { return QString::fromLatin1(s); }

} // namespace

// Adds nothing to SetupTest; it names the suite for the tests of opening, updating and closing.
class SetupLifecycle : public SetupTest
{
};

TEST_F(SetupLifecycle, LoadSetsSetupOpenAndEveryCloseUnloads)
{
    // Pairs a way of closing with its name, which is printed on failure because the loop runs the
    // same checks for each of them.
    struct Case { const char *name; std::function<void(SetupWindow &)> close; };
    const Case cases[] = {
        {"Cancel", [](SetupWindow &w) { w.form().click(q("CancelButton")); }},
        {"close button", [](SetupWindow &w) { EXPECT_TRUE(w.requestClose()); }},
        {"shutdown", [](SetupWindow &w) { w.unloadFromShutdown(); }},
    };
    for (const Case &c : cases) {
        // Loaded again in each round, so each way of closing starts from the same stored settings.
        loadIniFolder(host, fixtureFolder(q("ui/setup")));
        // A value other than 4000, so that the check below can tell whether unloading really set
        // it.
        ctx.serial.Temp05QuietInterval = 100;
        SetupWindow &w = open();
        EXPECT_TRUE(ctx.setup.SetupOpen) << c.name;
        // One text and one tick are changed, so there is something that a wrong close could save.
        w.form().setText(q("City"), q("Elsewhere"));
        w.form().setChecked(q("UseForecast"), true);
        host.savedIni.clear();
        int closedCalls = 0;
        // Counts the calls instead of setting a flag, because a close that runs through two paths
        // might report itself twice.
        w.closed = [&] { ++closedCalls; };
        c.close(w);
        EXPECT_TRUE(host.savedIni.isEmpty()) << c.name << ": " << host.savedIni.join('\n').toStdString();
        EXPECT_FALSE(ctx.setup.SetupOpen) << c.name;
        EXPECT_EQ(ctx.serial.Temp05QuietInterval, 4000) << c.name;
        EXPECT_EQ(closedCalls, 1) << c.name;
    }
}

TEST_F(SetupLifecycle, RefusedUpdateWritesNothingAndKeepsTheEdits)
{
    SetupWindow &w = open();
    // Two problems, to show that they reach the user in one message, separated by a line break.
    // The markup in the text is passed on unchanged.
    rows->problems = {q("Two rows use the field <b>Out_Temp</b>"), q("Duplicate device code R5")};
    w.form().setText(q("City"), q("Elsewhere"));
    host.savedIni.clear();
    w.update();
    EXPECT_TRUE(host.savedIni.isEmpty());
    EXPECT_FALSE(w.unloaded());
    // The window stays loaded after a refusal, which is what lets the same window be updated again
    // further down.
    EXPECT_TRUE(w.loadComplete());
    EXPECT_TRUE(ctx.setup.SetupOpen);
    EXPECT_EQ(prompter->messages, QStringList{q("Two rows use the field <b>Out_Temp</b>\nDuplicate device code R5")});
    // The window's answer line keeps saying why while the user mends the rows.
    EXPECT_EQ(w.form().text(q(kUpdateAnswer)), q("Two rows use the field <b>Out_Temp</b>\nDuplicate device code R5"));
    EXPECT_EQ(w.form().text(q("City")), q("Elsewhere"));
    // No pump ran, so the refusal came before the first phase began.
    EXPECT_EQ(pumps, 0);

    // The rows are mended while the window stays open. The second Update must check them anew
    // instead of keeping the old refusal.
    rows->problems.clear();
    trace.clear();
    w.update();
    EXPECT_TRUE(w.unloaded());
    EXPECT_EQ(firstSaved(q("qdzForecast.ini"), q("Forecast"), q("City")), q("\"Elsewhere\""));
    // A full Update runs the pump five times, once for each of its phases. Other tests count on
    // this number to step in at a chosen phase.
    EXPECT_EQ(pumps, 5);
    // The check runs before the first write; the rows save in phases 2 and 3.
    EXPECT_EQ(trace.filter(q("rows.")),
              (QStringList{q("rows.normalize"), q("rows.check"), q("rows.phase2"), q("rows.phase3")}));
}

// What the setup pages and the settings load refuse, Update refuses too:
// one line naming each value, logged and shown; nothing written.
TEST_F(SetupLifecycle, UpdateRefusesValuesThePagesRefuse)
{
    SetupWindow &w = open();
    // Set in a different order from the one expected in the message, which shows that the message
    // does not follow the order of editing.
    const std::pair<const char *, const char *> bad[] = {
        {"DSSampleInterval", "abc"}, {"DataCollectionInterval", "-7"}, {"WeedMaxInterval", "-5"}, {"TableFontColor_0", "notacolour"}};
    // In the order of the settings table.
    // Each named by its caption, as the pages name it.
    const char *line = "Setup Changes not accepted: keep one record every (minutes) \"-5\" (not a whole number of at least 1), "
                       "Transfer mapped virtual devices to database at interval (Minutes) \"-7\" (not a whole number of at least 1), "
                       "DS9490/DS9097U update interval (seconds) \"abc\" (not whole numbers of at least 1, one per port), "
                       "Table Font Color \"notacolour\" (not a colour name or #rrggbb)";
    for (const auto &[control, value] : bad)
        w.form().setText(QLatin1String(control), QLatin1String(value));
    host.savedIni.clear();
    w.update();
    EXPECT_TRUE(host.savedIni.isEmpty()) << host.savedIni.join('\n').toStdString();
    // Still open, so the user can correct the four values without typing the rest again.
    EXPECT_FALSE(w.unloaded());
    ASSERT_EQ(prompter->messages.size(), 1);
    // The message may hold further lines, so the expected one is looked for as a whole line.
    EXPECT_TRUE(prompter->messages.constFirst().split(QLatin1Char('\n')).contains(QLatin1String(line)))
        << prompter->messages.constFirst().toStdString();
    EXPECT_TRUE(logLines().contains(QLatin1String(line))) << logLines().join('\n').toStdString();
}

// As Update closes the window it says what it did, in the setup pages'
// word when all was saved; a window closed otherwise says nothing.
TEST_F(SetupLifecycle, UpdateSaysWhetherItSaved)
{
    struct Case
    {
        const char *name;
        // Runs after the leftovers of the round before are cleared and before the window opens, so
        // it can plant stored values, row problems or a pump handler.
        std::function<void()> arrange; // before the window opens
        bool cancel;
        const char *answer; // what closingAnswer starts with
    };
    // Each row gives the start of the answer. An empty string means that the window must say
    // nothing at all.
    const Case cases[] = {
        {"saved", [] {}, false, "Saved"},
        {"map refused at the second phase",
         [this] { rows->phase2Problems = {q("Two rows use the field Out_Temp")}; }, false,
         "Saved, but not the sensor map: Two rows use the field Out_Temp"},
        {"a phase failed",
         [this] {
             // The error is thrown out of the third pump, in the middle of Update. The window must
             // still unload and give the error's text as its answer instead of letting it escape.
             duringPump = [this] {
                 if (pumps == 3)
                     throw platform::HostError(q("the host refused the device"));
             };
         },
         false, "Update stopped by an error: the host refused the device"},
        {"shutdown during Update",
         [this] {
             // A shutdown at the second pump closes the window before the work is done, so neither
             // success nor failure may be reported.
             duringPump = [this] {
                 if (pumps == 2)
                     window->unloadFromShutdown();
             };
         },
         false, ""},
        {"Cancel", [] {}, true, ""},
        // Last: a profile outside the list ends the load early.
        {"load incomplete", [this] { setTemp(q("Client1"), q("10.0.0.,12")); }, false,
         "Setup Page did not load properly so no changes were made"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The window is opened anew in each round, but these three belong to the fixture. A
        // handler left behind would break the Update of the next case.
        rows->phase2Problems.clear();
        duringPump = nullptr;
        pumps = 0;
        c.arrange();
        SetupWindow &w = open();
        if (c.cancel)
            w.cancel();
        else
            w.update();
        ASSERT_TRUE(w.unloaded());
        // Any text starts with an empty string, so the cases without an answer need an exact
        // comparison.
        if (*c.answer)
            EXPECT_TRUE(w.closingAnswer().startsWith(QLatin1String(c.answer))) << w.closingAnswer().toStdString();
        else
            EXPECT_EQ(w.closingAnswer(), QString());
        // The answer line on the form and closingAnswer() must agree, whichever of the two a
        // caller shows.
        EXPECT_EQ(w.form().text(q(kUpdateAnswer)), w.closingAnswer());
    }
    // None of these outcomes opens a message box, not even the failed phase; they are told only
    // through the answer.
    EXPECT_TRUE(prompter->messages.isEmpty()) << prompter->messages.join('\n').toStdString();
}

TEST_F(SetupLifecycle, UpdateRefusesUpdateCancelAndCloseWhileItRuns)
{
    SetupWindow &w = open();
    int inner = 0;
    // The pump runs inside update(), which is how a click can arrive during a real Update. The
    // handler tries each way to start again or to close.
    duringPump = [&] {
        ++inner;
        w.update();
        w.cancel();
        // Unlike the close button of an idle window, which is granted, a request during Update is
        // refused.
        EXPECT_FALSE(w.requestClose());
        EXPECT_FALSE(w.unloaded());
    };
    w.update();
    // The five pumps of the outer Update and no more. A nested Update that really ran would have
    // added its own.
    EXPECT_EQ(inner, 5);
    EXPECT_EQ(trace.filter(q("rows.phase2")).size(), 1);
    EXPECT_TRUE(w.unloaded());
}

TEST_F(SetupLifecycle, ShutdownDuringUpdateUnloadsAfterTheCurrentPhase)
{
    SetupWindow &w = open();
    duringPump = [&] {
        // At the second pump the row check is over but the second phase of the rows has not
        // started, so the checks below can tell where the work stopped.
        if (pumps == 2)
            w.unloadFromShutdown();
    };
    w.update();
    EXPECT_TRUE(w.unloaded());
    // The unload is complete although it was asked for during Update: the open flag is cleared as
    // with an ordinary close.
    EXPECT_FALSE(ctx.setup.SetupOpen);
    EXPECT_TRUE(trace.filter(q("rows.")).contains(q("rows.check")));
    EXPECT_FALSE(trace.contains(q("rows.phase2")));
    // The trend group belongs to a later phase, so it must not have been written.
    EXPECT_EQ(firstSaved(q("Vorlanta.ini"), q("Group"), q("Default")), q("<not written>"));
}

TEST_F(SetupLifecycle, DataMonitorFollowsTheHostVersion)
{
    setTemp(q("UseTemp05"), q("1"));
    // The echo window is loaded on both kinds of host, but shown and later hidden only when the
    // host is not version 2.
    for (const bool v2 : {true, false}) {
        ctx.core.gHostV2 = v2;
        ctx.serial.EchoOn = false;
        SetupWindow &w = open();
        EXPECT_TRUE(ctx.serial.EchoOn);
        EXPECT_EQ(trace.contains(q("loadEchoWindow")), true);
        EXPECT_EQ(trace.contains(q("showEchoWindow 0")), !v2);
        // Cleared before Cancel, so that the hide call is looked for among the actions of closing
        // only. It also leaves no old load call behind for the last check of this test.
        trace.clear();
        w.cancel();
        // Closing turns the echo off again on either host, even where no window had been shown.
        EXPECT_FALSE(ctx.serial.EchoOn);
        EXPECT_EQ(trace.contains(q("hideEchoWindow")), !v2);
    }
    // DisableWindow overrules UseTemp05: the board is still switched on, yet opening neither turns
    // the echo on nor loads its window.
    setTemp(q("DisableWindow"), q("1"));
    ctx.serial.EchoOn = false;
    open();
    EXPECT_FALSE(ctx.serial.EchoOn);
    EXPECT_FALSE(trace.contains(q("loadEchoWindow")));
}

TEST_F(SetupLifecycle, ForecastItemGetsItsDeviceOnTheSecondHouseCode)
{
    ctx.core.gBaseCode = q("[");
    ctx.core.gBaseCode2 = q("\\");
    // The house codes are stored as character numbers: 91 is [ and 92 is the backslash.
    setTemp(q("HouseCode"), q("91")); // kept by the settings load of phase 4
    setTemp(q("HouseCode2"), q("92"));
    setIni("Vorlanta.ini", "Forecast", q("ForecastVD9"), q("1"));
    SetupWindow &w = open();
    EXPECT_TRUE(w.form().checked(m("ForecastVirtualDevice", 9)));
    w.update();
    // Item 9 gets unit 56 on the second house code. The device must exist before its name is read
    // below, hence the assertion.
    ASSERT_NE(host.device(q("\\56")), nullptr) << logLines().join('\n').toStdString();
    EXPECT_EQ(host.device(q("\\56"))->name, q("Forecast 3 Day Max"));
    EXPECT_EQ(host.ini(q("Vorlanta.ini"), q("Forecast"), q("ForecastVDCode9")), q("\"\\56\""));
    EXPECT_EQ(host.ini(q("Vorlanta.ini"), q("Forecast"), q("ForecastVD9")), q("1"));
    // Item 4 was not switched on but still gets a code, \51. The unit is the item's number plus
    // 47, so 4 gives 51 and 9 gives 56.
    EXPECT_EQ(host.ini(q("Vorlanta.ini"), q("Forecast"), q("ForecastVDCode4")), q("\"\\51\""));
    EXPECT_EQ(host.ini(q("Vorlanta.ini"), q("Forecast"), q("ForecastVD4")), QString()); // its default: stays missing
}

TEST_F(SetupLifecycle, RelayStartAndTrendGroupAfterTheEnvironment)
{
    setTemp(q("UseRelay05"), q("1"));
    setTemp(q("DefaultAggregate"), q("Avg"));
    // Rows 0 and 49 hold a device while the others stay empty, so the group written below lists
    // just these two, in the order of the rows.
    rows->codes[0] = q("R1");
    rows->codes[49] = q("R2");
    SetupWindow &w = open();
    w.update();
    // The relay board was only switched on in the settings; it is Update that starts it and sends
    // its start command.
    EXPECT_TRUE(ctx.serial.Relay05Started);
    EXPECT_TRUE(trace.contains(q("SendRelayCommand S")));
    EXPECT_EQ(host.ini(q("Vorlanta.ini"), q("Group"), q("Default")), q("\"Avg\",\"LinSel\",\"R1\"-1,\"R2\"-1"));
}

TEST_F(SetupLifecycle, BoardPortsCloseOpenAndMoveWithTheirFlags)
{
    setTemp(q("UseTemp05"), q("1"));
    setTemp(q("Temp05CommPort"), q("3"));
    // Keeps the echo window out of this test, which is about the ports only.
    setTemp(q("DisableWindow"), q("1"));
    // Pretends that port 3 is already open, since the flag decides whether there is a port to
    // close.
    ctx.settings.Temp05PortOpen = true;
    SetupWindow &w = open();
    w.form().setText(q("Temp05CommPort"), q("4"));
    trace.clear();
    w.update();
    // The order counts: the old port is closed by its old number before the new one is opened.
    EXPECT_EQ(trace.filter(q("CommPort")), (QStringList{q("CloseCommPort 3"), q("InitCommPort 4")}));
    EXPECT_TRUE(ctx.settings.Temp05PortOpen);

    // A second window on the same settings. It finds port 4 open, as the first Update left it.
    SetupWindow &again = open();
    again.form().setChecked(q("UseTemp05"), false);
    trace.clear();
    again.update();
    // With the board switched off the port is closed and nothing is opened in its place.
    EXPECT_EQ(trace.filter(q("CommPort")), QStringList{q("CloseCommPort 4")});
    // A closed port clears its flag, so a later load with the board on opens it.
    EXPECT_FALSE(ctx.settings.Temp05PortOpen);
}

class SetupButtons : public SetupTest
{
};

// The button works on the host directly and not through the form, so there is nothing that Cancel
// could take back.
TEST_F(SetupButtons, ResetErrorCountsActsAtOnceAndSurvivesCancel)
{
    ctx.core.gBaseCode = q("R");
    ctx.core.StatusDevicesExist = true;
    // Units 60 to 63 of the plug-in's house code are the devices that the button resets. They
    // start at 7 so that a reset can be seen.
    for (int n = 60; n <= 63; ++n) {
        host.addDevice(QStringLiteral("R%1").arg(n));
        host.SetDeviceValue(QStringLiteral("R%1").arg(n), 7);
    }
    ctx.database.CompositeErrorRate = 250;
    SetupWindow &w = open();
    EXPECT_TRUE(w.form().enabled(q("ResetErrorCount")));
    w.form().click(q("ResetErrorCount"));
    w.cancel();
    for (int n = 60; n <= 63; ++n) {
        // A device has a text and a number, and the reset must set both.
        EXPECT_EQ(host.DeviceString(QStringLiteral("R%1").arg(n)), q("0"));
        EXPECT_EQ(host.DeviceValue(QStringLiteral("R%1").arg(n)), 0);
    }
    EXPECT_EQ(ctx.database.CompositeErrorRate, 0);
    EXPECT_TRUE(trace.contains(q("rows.clearErrors")));
}

TEST_F(SetupButtons, CreatePluginHouseCode)
{
    // Cancel while the plug-in has no house code: nothing changes.
    SetupWindow &w = open();
    EXPECT_TRUE(w.form().enabled(m("CreatePluginDevices", 0)));
    // The prompter hands out queued answers in order; false stands for Cancel.
    prompter->answers.enqueue(false);
    host.savedIni.clear();
    w.form().click(m("CreatePluginDevices", 0));
    EXPECT_TRUE(host.savedIni.isEmpty());
    EXPECT_EQ(w.form().text(q("TemperatureHouse")), q("R"));

    // OK: two codes from the host, no High Wind code yet.
    prompter->answers.enqueue(true);
    w.form().click(m("CreatePluginDevices", 0));
    // The code is picked while the button runs, so the test takes what it finds and compares the
    // rest with it.
    const QString base = ctx.core.gBaseCode;
    ASSERT_FALSE(base.isEmpty());
    EXPECT_EQ(w.form().text(q("TemperatureHouse")), base);
    EXPECT_EQ(w.form().text(q("High_Wind")), base + q("50"));
    EXPECT_EQ(w.form().text(q("HouseCode")), HouseCodeCaption(base, ctx.core.gBaseCode2));
    // Once the codes exist the button is disabled, so a second pair cannot be requested from here.
    EXPECT_FALSE(w.form().enabled(m("CreatePluginDevices", 0)));
    // The values are in the file although Update was not run: like the error reset, this button
    // takes effect at once.
    EXPECT_EQ(temp(q("high_wind")), Quoted(base + q("50")));
    EXPECT_EQ(temp(q("TemperatureHouse")), Quoted(base));
    EXPECT_TRUE(prompter->questions.first().startsWith(q("This will create a plug-in house code")));
}

TEST_F(SetupButtons, RawDataHighWindThermostatAndForecast)
{
    // The device has to be known in the file, in the host and in the running settings, since the
    // button looks to the settings and acts on the host.
    setTemp(q("high_wind"), q("R50"));
    host.addDevice(q("R50"));
    host.SetDeviceString(q("R50"), q("42"));
    ctx.settings.High_Wind = q("R50");
    SetupWindow &w = open();
    SetupForm &f = w.form();
    EXPECT_TRUE(f.enabled(q("ResetHighWind")));
    // The button is a switch: its caption names what the next click will do, so it changes
    // together with the setting.
    f.click(q("RawData"));
    EXPECT_TRUE(ctx.settings.ShowRawData);
    EXPECT_EQ(f.text(q("RawData")), q("Hide Raw Data"));
    f.click(q("RawData"));
    EXPECT_FALSE(ctx.settings.ShowRawData);
    EXPECT_EQ(f.text(q("RawData")), q("Show Raw Data"));
    f.click(q("ResetHighWind"));
    EXPECT_EQ(host.DeviceString(q("R50")), q("0"));
    f.click(q("GetForecast"));
    EXPECT_TRUE(trace.contains(q("GetWeather")));
    const int before = host.deviceTotal();
    // These three boxes are the input of the second create button. With 60, 62 and 1 it adds
    // exactly one device.
    f.setText(m("aThermostatRange", 0), q("60"));
    f.setText(m("aThermostatRange", 1), q("62"));
    f.setText(m("aThermostatRange", 2), q("1"));
    f.click(m("CreatePluginDevices", 1));
    EXPECT_EQ(host.deviceTotal(), before + 1);
    f.click(q("cmdReset")); // has no event
}

TEST_F(SetupButtons, DatabaseButtonsAskFirstAndThinningSavesItsValues)
{
    SetupWindow &w = open();
    SetupForm &f = w.form();
    f.setText(q("WeedFirstDays"), q("40"));
    f.setText(q("WeedLastDays"), q("200"));
    f.setText(q("WeedMaxInterval"), q("30"));
    // One Cancel for each of the four buttons clicked below. Each must ask exactly once, or the
    // answers would no longer match the questions.
    for (int i = 0; i < 4; ++i)
        prompter->answers.enqueue(false);
    host.savedIni.clear();
    f.click(q("SelectivelyRemoveRecords"));
    // The three values are saved although the question is answered with Cancel: only the deletion
    // depends on the answer. They are written without quotes, in the order the first phase of
    // Update uses.
    EXPECT_EQ(host.savedIni.mid(0, 3), (QStringList{q("Vorlanta.ini|Temperature|WeedLastDays=200"),
                                                    q("Vorlanta.ini|Temperature|WeedMaxInterval=30"),
                                                    q("Vorlanta.ini|Temperature|WeedFirstDays=40")}));
    f.click(q("DeleteAndRecreate"));
    f.click(q("RestoreFromBackup"));
    f.click(q("DeleteBackup"));
    ASSERT_EQ(prompter->questions.size(), 4) << prompter->questions.join('\n').toStdString();
    EXPECT_EQ(prompter->questions[0], q("Selective Records will be permanently deleted.  Are you certain?  Select OK or Cancel"));
    EXPECT_TRUE(prompter->questions[1].startsWith(q("All data records in Sensor table will be permanently deleted.")));
    EXPECT_TRUE(prompter->questions[3].startsWith(q("Backup Database ")));
    w.cancel();
    EXPECT_EQ(temp(q("WeedFirstDays")), q("40")); // stays after Cancel
}

TEST_F(SetupButtons, ColourPickersWriteTheChosenColourOnly)
{
    SetupWindow &w = open();
    SetupForm &f = w.form();
    chooser->answer = QColor(10, 11, 12);
    // The stored #000000 is replaced by six digits without the # sign, which is the form the
    // chooser's result takes.
    w.pickColor(q("bca"));
    EXPECT_EQ(f.text(q("bca")), q("0A0B0C"));
    chooser->answer.reset();
    w.pickColor(m("TableFontColor", 0)); // Cancel keeps "gray"
    EXPECT_EQ(f.text(m("TableFontColor", 0)), q("gray"));
    // The count is taken before the loop, because the four controls named in it have no chooser.
    // Asking for one must do nothing.
    const int calls = int(chooser->starts.size());
    for (const QString &n : {m("TableFontColor", 1), m("textColor", 1), m("textColor", 2), m("textColor", 3)})
        w.pickColor(n);
    EXPECT_EQ(chooser->starts.size(), calls);
    // The custom colours belong to the caller and outlive the window.
    chooser->defineCustom = QColor(1, 2, 3);
    // While this picker runs, the chooser defines a custom colour. The second window must then be
    // offered it.
    w.pickColor(q("GUIColor"));
    chooser->defineCustom.reset();
    SetupWindow &again = open();
    again.pickColor(m("LineChartBackground", 1));
    EXPECT_EQ(chooser->customSeen.last(), QColor(1, 2, 3));
}

TEST_F(SetupLifecycle, BusyWindowShowsOnlyOnAVersionOneHost)
{
    for (const bool v2 : {true, false}) {
        ctx.core.gHostV2 = v2;
        SetupWindow &w = open();
        QStringList seen;
        // The busy window can only be seen while Update works, so its text is collected at each
        // pump.
        duringPump = [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *busy = qobject_cast<Busy *>(top);
                // A stop button that is enabled would add its mark to the text, so the plain texts
                // expected below also prove that it stays disabled.
                if (busy && busy->isVisible())
                    seen << busy->busyText() + (busy->BusyExit->isEnabled() ? q(" (stop enabled)") : QString());
            }
        };
        w.update();
        if (v2)
            EXPECT_TRUE(seen.isEmpty()) << seen.join('\n').toStdString();
        else
            EXPECT_EQ(seen, (QStringList{q("Saving ini Data"), q("Checking Virtual Devices and Database Fields for Sensors"),
                                         q("Checking for Deleted Virtual Devices and Database Fields"),
                                         q("Initializing for current setup definitions"),
                                         q("Creating database and virtual devices as needed")}));
    }
}

// A window opened before a setup page's save and left untouched takes none
// of that save back on Update; what the user changed in the window is
// written, and a relay box changed keeps the groups page's flag.
TEST_F(SetupLifecycle, UpdateWritesOnlyWhatTheWindowChanged)
{
    loadIniFolder(host, fixtureFolder(q("ui/setup")));
    // The second part is no number, so Update would refuse this text if it were typed. The
    // untouched box must not stop the save.
    setTemp(q("DSSampleInterval"), q("\"10,x\""));
    SetupWindow &w = open();
    // Saved elsewhere meanwhile (a setup page, a hand edit).
    setTemp(q("IterationInterval"), q("15"));
    // Stored after the window opened, so the window still holds the older text and could overwrite
    // this one.
    setTemp(q("DSSampleInterval"), q("\"12\""));
    setIni("qdzForecast.ini", "Forecast", q("myACCID"), q("\"LFLY\""));
    w.form().setText(q("City"), q("Elsewhere"));
    // Box 3 was already unticked, so setting it to false is no change and its stored text must
    // stay as it is.
    w.form().setChecked(m("Relay05ToDb", 3), false); // StoreRelay4=False,True: stays off
    // Box 2 was ticked, so this one is a real change and is written.
    w.form().setChecked(m("Relay05ToDb", 2), false); // StoreRelay3="true,False"
    w.update();
    ASSERT_TRUE(w.unloaded());
    // Still 15, although the window was loaded when the file held 120: an untouched box writes
    // nothing over a newer value.
    EXPECT_EQ(temp(q("IterationInterval")), q("15"));
    EXPECT_EQ(temp(q("DSSampleInterval")), q("\"12\""));
    EXPECT_EQ(host.ini(q("qdzForecast.ini"), q("Forecast"), q("myACCID")), q("\"LFLY\""));
    EXPECT_EQ(host.ini(q("qdzForecast.ini"), q("Forecast"), q("City")), q("\"Elsewhere\""));
    EXPECT_EQ(temp(q("StoreRelay4")), q("False,True"));
    // Each relay has two flags, stored before and after the comma. The first flag of relay 3 is
    // now off, and its second stays false as stored.
    EXPECT_FALSE(ctx.settings.StoreRelay.value(2));
    EXPECT_FALSE(ctx.settings.StoreRelayGroup.value(2));
    // The group flag of relay 4 comes from the True after the comma and outlives the Update.
    EXPECT_TRUE(ctx.settings.StoreRelayGroup.value(3));
}
