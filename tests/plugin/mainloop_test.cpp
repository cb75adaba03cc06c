// The main loop driven tick by tick with a frozen clock: no real waiting.
#include "core/commandtimerform.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "mainloopfixture.h"
#include "plugin/startup.h"
#include "support/qtprint.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Only the main loop and the control timer run from the start; the seven timers in the list stay
// idle until something arms them.
TEST_F(MainLoop, LoadingTheFormStartsTheMainLoopAndTheControlTimer)
{
    EXPECT_EQ(form->Timer1.Interval(), 1000);
    EXPECT_TRUE(form->Timer1.isRunning());
    EXPECT_EQ(form->ControlTimer.Interval(), 60000);
    EXPECT_TRUE(form->ControlTimer.isRunning());
    for (const FormTimer *idle : {&form->Timer2, &form->Timer3, &form->Temp05SendTimer, &form->CK1610Timer,
                                  &form->DeviceActionTimer, &form->ShutdownTimer, &form->ShutdownIOTimer})
        EXPECT_FALSE(idle->isRunning());
    EXPECT_EQ(form->MinuteTick(), 0);

    LoadCommAndTimer(ctx); // loaded once only
    EXPECT_EQ(ctx.core.CommAndTimer.get(), form);
}

// Every interval is 1, so all steps fall due in the same minute and their order can be read from
// one list of calls.
TEST_F(MainLoop, MinuteWorkRunsInItsFixedOrderOnEverySixtiethTick)
{
    SettingsVars &set = ctx.settings;
    set.UseCSV = {true, true, true};
    set.CSVSampleInterval = {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")};
    set.UseDatabase = true;
    set.DataCollectionInterval = QStringLiteral("1");
    set.UseForecast = true;
    set.ForecastUpdateInterval = 1;
    set.UseQuasar = true;
    set.QuasarSampleInterval = 1;
    // Taken before the clock moves, so it stays the old day. The weather callback must still find
    // it in DebugDay, while the Quasar call at the end already reports the new one.
    const int today = clock.date().day();
    // The weather step runs before the day check, the Quasar poll after it.
    services.weather.onGetWeather = [this, today] { EXPECT_EQ(ctx.core.DebugDay, today); };
    clock = clock.addSecs(120); // past midnight before the first minute work

    // The first 59 ticks only count. The sixtieth does the work and sets the counter back to 0.
    for (int t = 1; t < 60; ++t)
        form->Timer1Elapsed();
    EXPECT_TRUE(services.take().isEmpty());
    EXPECT_EQ(form->MinuteTick(), 59);

    form->Timer1Elapsed();
    EXPECT_EQ(services.take(), (QStringList{
        "GetCSVData(0)", "GetCSVData(1)", "GetCSVData(2)", "Log_Temperature", "GetWeather",
        QStringLiteral("StartQuasarSample(day %1)").arg(clock.date().day())}));
    EXPECT_EQ(form->MinuteTick(), 0);
    EXPECT_EQ(ctx.core.DebugDay, clock.date().day());
}

// Without the board, these settings would bring a file read and a row every minute. With it, no
// file read appears, and with a sample interval of 1 the silence is too long only at minute 2;
// writing the row starts the count again, hence the next one at minute 4.
TEST_F(MainLoop, WithTheBoardInUseItsStepsReplaceTheFileAndRowSteps)
{
    SettingsVars &set = ctx.settings;
    set.UseTemp05 = true;
    set.Temp05CommPort = QStringLiteral("3");
    set.UseCSV = {true, false, false};
    set.CSVSampleInterval = {QStringLiteral("1"), QString(), QString()};
    set.UseDatabase = true;
    set.DataCollectionInterval = QStringLiteral("1");
    set.T05SampleInterval = QStringLiteral("1");

    // The closed port is re-opened once a minute; the files and the row are
    // the board's own business until it has been silent for longer than its
    // sample interval, when the loop writes the row itself.
    EXPECT_EQ(callsOver(4), (QStringList{"1 InitCommPort(3)", "2 InitCommPort(3)", "2 Log_Temperature",
                                         "3 InitCommPort(3)", "4 InitCommPort(3)", "4 Log_Temperature"}));
}

// One row of the table: arrange changes the context, the loop runs for the given minutes, and
// calls lists what must happen as "minute call", in order. An empty list means that nothing may be
// called.
struct MinuteCase
{
    // Also used as the test's name, so it must be unique and made of letters, digits and
    // underscores only.
    const char *name;
    std::function<void(PluginContext &)> arrange;
    int minutes;
    QStringList calls;
};

class MinuteCounters : public MainLoop, public ::testing::WithParamInterface<MinuteCase>
{
};

TEST_P(MinuteCounters, CallsFallOnTheirMinutes)
{
    GetParam().arrange(ctx);
    EXPECT_EQ(callsOver(GetParam().minutes), GetParam().calls);
}

// Sets up an open board with the newer firmware whose watchdog has just been reloaded. The first
// character then goes out after reload + 1 silent minutes. WatchdogIndex counts from 1, so 1 means
// the first character of wdt. With "AB" and 15, A goes out at minute 16 and B at 17, and after
// another 16 minutes A follows at 33.
void openBoard(PluginContext &ctx, const char *wdt, qint32 reload)
{
    ctx.settings.UseTemp05 = true;
    ctx.settings.Temp05Version5 = true;
    ctx.settings.WDTString = QString::fromLatin1(wdt);
    ctx.settings.Temp05PortOpen = true;
    ctx.settings.WatchdogReload = reload;
    ctx.settings.WatchdogCountdown = reload;
    ctx.settings.WatchdogIndex = 1;
}

INSTANTIATE_TEST_SUITE_P(
    MainLoop, MinuteCounters,
    ::testing::Values(
        MinuteCase{"FilesEachOnTheirOwnInterval",
                   [](PluginContext &c) {
                       // The first file is switched off, so its interval and countdown of 1 must
                       // have no effect.
                       c.settings.UseCSV = {false, true, true};
                       // Intervals are texts, and "3 minutes" must work as 3: that file is read at
                       // minutes 3 and 6.
                       c.settings.CSVSampleInterval = {"1", "2", "3 minutes"};
                       // A countdown equal to the interval puts the first read at the end of one
                       // full interval rather than in the first minute.
                       c.core.CSVCountdown = {1, 2, 3};
                   },
                   6,
                   {"2 GetCSVData(1)", "3 GetCSVData(2)", "4 GetCSVData(1)", "6 GetCSVData(1)", "6 GetCSVData(2)"}},
        MinuteCase{"RowEveryDataCollectionInterval",
                   [](PluginContext &c) {
                       c.settings.UseDatabase = true;
                       c.settings.DataCollectionInterval = "2";
                       c.core.LogCountdown = 2;
                   },
                   5,
                   {"2 Log_Temperature", "4 Log_Temperature"}},
        MinuteCase{"NoRowWithoutTheDatabase",
                   [](PluginContext &c) { c.settings.DataCollectionInterval = "1"; }, 3, {}},
        MinuteCase{"WeatherRunsRetryPlusOneMinutesInARowEveryUpdateInterval",
                   [](PluginContext &c) {
                       c.settings.UseForecast = true;
                       c.settings.ForecastUpdateInterval = 30;
                       c.settings.ForecastRetry = 2;
                       // Starts at 30 - 2, the value that puts the first fetch at minute 28. With
                       // ForecastRetry at 2 the fetches go on through 29 and 30, and the next
                       // group starts 30 minutes after the first, at 58. The run lasts 61 minutes
                       // to show that the second group stops after 60.
                       c.core.ForecastCountdown = 28;
                   },
                   61,
                   {"28 GetWeather", "29 GetWeather", "30 GetWeather", "58 GetWeather", "59 GetWeather",
                    "60 GetWeather"}},
        MinuteCase{"QuasarEverySampleInterval",
                   [](PluginContext &c) {
                       c.settings.UseQuasar = true;
                       c.settings.QuasarSampleInterval = 2;
                       c.core.QuasarCountdown = 2;
                   },
                   4,
                   {"2 StartQuasarSample(day 5)", "4 StartQuasarSample(day 5)"}},
        MinuteCase{"WatchdogCharactersAfterReloadPlusOneSilentMinutesThenOnePerMinute",
                   [](PluginContext &c) { openBoard(c, "AB", 15); }, 34,
                   {"16 TemperatureSend(A)", "17 TemperatureSend(B)", "33 TemperatureSend(A)",
                    "34 TemperatureSend(B)"}},
        MinuteCase{"NoWatchdogWhileTheDataMonitorEchoes",
                   [](PluginContext &c) {
                       // A reload of 2 would bring the first character at minute 3, so ten silent
                       // minutes are ample to show that the echo holds it back.
                       openBoard(c, "AB", 2);
                       c.serial.EchoOn = true;
                   },
                   10, {}},
        MinuteCase{"NoWatchdogForOlderFirmware",
                   [](PluginContext &c) {
                       openBoard(c, "AB", 1);
                       // Set after openBoard, which turns the flag on. With a reload of 1 the
                       // newer firmware would get its first character at minute 2.
                       c.settings.Temp05Version5 = false;
                   },
                   5, {}},
        MinuteCase{"SilentBoardRowOnlyWhileOtherSourcesDeliver",
                   [](PluginContext &c) {
                       // The board is silent well beyond its 5 minutes, but no other source is in
                       // use, so there is nothing new to put in a row.
                       c.settings.UseTemp05 = true;
                       c.settings.UseDatabase = true;
                       c.settings.T05SampleInterval = "5";
                       c.settings.Temp05PortOpen = true;
                   },
                   12, {}},
        MinuteCase{"SilentBoardRowAfterMoreThanItsSampleInterval",
                   [](PluginContext &c) {
                       c.settings.UseTemp05 = true;
                       c.settings.UseDatabase = true;
                       // This is the one setting that differs from the case before, and it alone
                       // brings the rows. The silence must exceed 5 minutes, so they come at 6
                       // and, after the count restarts, at 12.
                       c.settings.UseDS9097 = true;
                       c.settings.T05SampleInterval = "5";
                       c.settings.Temp05PortOpen = true;
                   },
                   12, {"6 Log_Temperature", "12 Log_Temperature"}},
        // The Quasar 3145 is such a source too: its rows go on while the
        // Temp05/08 is silent or unplugged.
        MinuteCase{"SilentBoardRowBesideAQuasar",
                   [](PluginContext &c) {
                       c.settings.UseTemp05 = true;
                       c.settings.UseDatabase = true;
                       c.settings.UseQuasar = true;
                       // Six matches the spacing of the silent-board rows, so both fall in the
                       // same minute and the list also fixes their order: the Quasar poll first,
                       // then the row.
                       c.settings.QuasarSampleInterval = 6;
                       c.core.QuasarCountdown = 6;
                       c.settings.T05SampleInterval = "5";
                       // This case gives no port text for the closed port, and no attempt to
                       // re-open it is expected in the list.
                       c.settings.Temp05PortOpen = false;
                   },
                   12,
                   {"6 StartQuasarSample(day 5)", "6 Log_Temperature", "12 StartQuasarSample(day 5)",
                    "12 Log_Temperature"}}),
    [](const ::testing::TestParamInfo<MinuteCase> &info) { return std::string(info.param.name); });

TEST_F(MainLoop, AWeatherFetchThatAsksForAnotherTryGetsItTheNextMinute)
{
    ctx.settings.UseForecast = true;
    ctx.settings.ForecastUpdateInterval = 10;
    ctx.core.ForecastCountdown = 2;
    int fetches = 0;
    // The flag asks for another try after the first and second fetch and is cleared by the third,
    // so the fetches at minutes 3 and 4 are retries of the one at minute 2.
    services.weather.onGetWeather = [&] { ctx.weather.bWeatherPending = ++fetches < 3; };
    EXPECT_EQ(callsOver(4), (QStringList{"2 GetWeather", "3 GetWeather", "4 GetWeather"}));
    EXPECT_EQ(ctx.core.ForecastCountdown, 10); // the retries did not count down
}

// A countdown of 0 means due now, so both ports are polled on the first tick. COM1 is then set to
// 3 and comes due again at ticks 4 and 7.
TEST_F(MainLoop, EachPortIsPolledWhenItsCountdownRunsOut)
{
    usePorts({QStringLiteral("COM1"), QStringLiteral("USB1")}, {3, 0});
    // A port interval of 0 polls that port every tick.
    EXPECT_EQ(ticks(7), (QStringList{
        "t1: GetDS9097Data(COM1) GetDS9097Data(USB1)", "t2: GetDS9097Data(USB1)", "t3: GetDS9097Data(USB1)",
        "t4: GetDS9097Data(COM1) GetDS9097Data(USB1)", "t5: GetDS9097Data(USB1)", "t6: GetDS9097Data(USB1)",
        "t7: GetDS9097Data(COM1) GetDS9097Data(USB1)"}));
    // Tick 7 has just polled both ports, so each countdown is back at its full interval.
    EXPECT_EQ(ctx.sensors.DSPortCountdown, (QList<qint16>{3, 0}));
}

// The timer wakes only for ticks with work, and the work comes on the same
// ticks as when it woke every second: port polls, the minute work; a port
// whose countdown a settings load reset while the timer slept is polled at
// the next wake-up.
struct WakeCase
{
    // Becomes the test's name once the spaces are removed.
    const char *what;
    // One port per entry, in seconds between polls; an empty list means no port at all.
    QList<qint16> intervals;
    int resetAfter; // second after which the countdowns are set back to 0; 0: never
};

// Plays the same 180 seconds in two ways, once waking only when the timer's own interval says so
// and once on every second, so that the two lists of calls can be compared.
class MainLoopWakes : public MainLoop, public ::testing::WithParamInterface<WakeCase>
{
protected:
    static constexpr int kSeconds = 180; // whole minutes: the minute tick ends where it began

    QStringList ports() const
    {
        QStringList out;
        for (qsizetype i = 0; i < GetParam().intervals.size(); ++i)
            out << QStringLiteral("COM%1").arg(i + 1);
        return out;
    }
    // "second: calls" for each second with work, the timer woken as its
    // interval says (the first tick a second after the start) or, with
    // everySecond, every second.
    QStringList run(bool everySecond)
    {
        // Ports and row countdown are set afresh so that both runs start alike. The minute tick is
        // not reset here, which is why a run must cover whole minutes.
        usePorts(ports(), GetParam().intervals);
        ctx.core.LogCountdown = 0;
        QStringList out;
        int reset = GetParam().resetAfter;
        for (int second = 1; second <= kSeconds;) {
            // Applied at the first wake-up after the given second and only once, as reset is then
            // cleared. The every-second run sees it one second later; the sleeping run sees it
            // whenever it wakes next, so the two lists part from there.
            if (reset && second > reset) {
                ctx.sensors.DSPortCountdown.fill(0);
                reset = 0;
            }
            // The simulated time is moved on before the wake-up, so that the wake-up can account
            // for the seconds slept through.
            if (!everySecond)
                steadyMs = second * 1000;
            everySecond ? form->Timer1Elapsed() : form->Timer1Wake();
            const QStringList calls = services.take();
            // The first wake-up comes a second after the load, work or not.
            if (!everySecond && second > 1) {
                // Waking early would not change the calls and so would go unnoticed in the
                // comparison; this check catches it.
                EXPECT_FALSE(calls.isEmpty()) << "a wake-up without work at " << second;
            }
            if (!calls.isEmpty())
                out << QStringLiteral("%1: %2").arg(second).arg(calls.join(u' '));
            // The form sets the interval for its next wake-up, in milliseconds. An interval of
            // 7000 moves the simulated time on by 7 seconds.
            second += everySecond ? 1 : form->Timer1.Interval() / 1000;
        }
        return out;
    }
};

TEST_P(MainLoopWakes, TheTimerWakesOnlyForTicksWithWorkAndKeepsTheirSchedule)
{
    ctx.settings.UseDatabase = true;
    ctx.settings.DataCollectionInterval = QStringLiteral("1");
    const QStringList woken = run(false);
    // The ticks slept through must have been counted too: 180 of them bring the counter back to 0,
    // which is also where the second run has to start.
    EXPECT_EQ(form->MinuteTick(), 0);
    const QStringList everySecond = run(true);
    EXPECT_EQ(form->MinuteTick(), 0);
    // An error inside a tick is logged and not thrown, so an empty log is needed to show that both
    // runs went cleanly through every step.
    EXPECT_TRUE(host.log.empty());
    const int reset = GetParam().resetAfter;
    if (!reset) {
        EXPECT_EQ(woken, everySecond);
        return;
    }
    // Up to the reset the same; the wake-up after it polls every port.
    const auto upTo = [reset](const QStringList &lines) {
        QStringList out;
        for (const QString &l : lines) {
            if (l.section(u':', 0, 0).toInt() <= reset)
                out << l;
        }
        return out;
    };
    EXPECT_EQ(upTo(woken), upTo(everySecond));
    // Guards the index used below: there must be at least one line after the reset.
    ASSERT_GT(woken.size(), upTo(woken).size());
    for (const QString &port : ports())
        EXPECT_TRUE(woken.at(upTo(woken).size()).contains(QStringLiteral("GetDS9097Data(%1)").arg(port)));
}

// The port slower than the minute checks that the minute work wakes the timer between two polls.
// The port with interval 0 allows no sleep at all, and without a port only the minute work is left
// to wake for.
INSTANTIATE_TEST_SUITE_P(Schedules, MainLoopWakes,
                         ::testing::Values(WakeCase{"two ports", {10, 25}, 0},
                                           WakeCase{"a port slower than the minute", {90}, 0},
                                           WakeCase{"a port polled every tick", {0}, 0},
                                           WakeCase{"no port", {}, 0},
                                           WakeCase{"countdowns reset while asleep", {45, 7}, 100}),
                         [](const auto &info) {
                             QString name = QString::fromLatin1(info.param.what);
                             // Test names must not contain spaces.
                             name.remove(u' ');
                             return name.toStdString();
                         });

TEST_F(MainLoop, PortsAreLeftAloneWithoutAPortOrWithoutTheBus)
{
    for (bool noPortText : {true, false}) {
        // Repeated in each round, because the first round clears the port text. The countdown
        // starts at 0, so a poll would be due on the very first tick if the port were not left
        // alone.
        usePorts({QStringLiteral("COM1")}, {1});
        if (noPortText)
            ctx.settings.DSPort.clear();
        else
            ctx.settings.UseDS9097 = false;
        ticks(3);
        EXPECT_TRUE(services.take().isEmpty());
        // Still 0: the countdown is neither reloaded nor run below zero while the port is ignored.
        EXPECT_EQ(ctx.sensors.DSPortCountdown, QList<qint16>{0});
    }
}

// The lists shrink while the loop is working through two ports, so its next access is out of
// range. The error must end up in the host log, the new port must not be polled in this tick, and
// the tick must still be counted.
TEST_F(MainLoop, ASettingsLoadDuringAPollThatDropsThePortsIsLoggedNotFatal)
{
    usePorts({QStringLiteral("COM1"), QStringLiteral("COM2")}, {5, 5});
    bus.poll = [this](const QString &port) {
        services.trace << port;
        // The poll yields; a settings load meanwhile leaves a single port.
        ctx.sensors.DSPortList = {QStringLiteral("COM9")};
        ctx.sensors.DSSampleIntervalList = {};
        ctx.sensors.DSPortCountdown = {};
    };
    form->Timer1Elapsed();
    EXPECT_EQ(services.take(), QStringList{"COM1"});
    ASSERT_FALSE(host.log.empty());
    EXPECT_EQ(host.log.back().text, QStringLiteral("Timer 1 on line 4 Subscript out of range"));
    EXPECT_EQ(form->MinuteTick(), 1); // the tick went on
}

// The database service is taken away while a row is due. The failing step is logged with its line,
// and the Quasar step, which comes later in the same minute, must still run.
TEST_F(MainLoop, AMissingNeighbourIsLoggedAndTheLaterStepsStillRun)
{
    ctx.services.database = nullptr;
    ctx.settings.UseDatabase = true;
    ctx.settings.DataCollectionInterval = QStringLiteral("1");
    ctx.settings.UseQuasar = true;
    ctx.settings.QuasarSampleInterval = 1;
    EXPECT_EQ(callsOver(1), QStringList{"1 StartQuasarSample(day 5)"});
    EXPECT_TRUE(host.logged(QStringLiteral("Timer 1 on line 7 Object variable or With block variable not set")));
    EXPECT_EQ(ctx.core.LogCountdown, 1); // re-armed all the same
}

// A port with interval 0 would be polled on every tick, so even a single tick that got through
// would show. Neither the minute tick nor the countdown may move.
TEST_F(MainLoop, NothingRunsOnceShutdownBegan)
{
    usePorts({QStringLiteral("COM1")}, {0});
    ctx.settings.UseDatabase = true;
    ctx.core.ShuttingDown = true;
    EXPECT_TRUE(callsOver(2).isEmpty());
    EXPECT_EQ(form->MinuteTick(), 0);
    EXPECT_EQ(ctx.sensors.DSPortCountdown, QList<qint16>{0});
}

// Creating the status devices depends on the pending flag, which is cleared once the work is done.
// The second round with triggers on therefore shows only the two evaluations.
TEST_F(MainLoop, ControlTimerEvaluatesOnlyWithTriggersOn)
{
    ctx.settings.EnableTriggers = false;
    ctx.control.ActionStatusDevicesPending = true;
    form->ControlTimerElapsed();
    EXPECT_TRUE(services.take().isEmpty());
    EXPECT_TRUE(ctx.control.ActionStatusDevicesPending); // left for a later tick

    ctx.settings.EnableTriggers = true;
    form->ControlTimerElapsed();
    EXPECT_EQ(services.take(), (QStringList{"EvaluateTemperatureTrigger", "CreateActionStatusDevices",
                                            "EvaluateDeviceAction"}));
    EXPECT_FALSE(ctx.control.ActionStatusDevicesPending);
    ctx.core.ShuttingDown = true; // the control timer does not look at it
    form->ControlTimerElapsed();
    EXPECT_EQ(services.take(), (QStringList{"EvaluateTemperatureTrigger", "EvaluateDeviceAction"}));
}

TEST_F(MainLoop, FastTimerReArmsItselfThenPolls)
{
    usePorts({QStringLiteral("COM1")}, {30});
    ctx.settings.DS9097SwitchInterval = 250;
    form->Timer3.setInterval(100); // a full poll found the bus busy
    form->Timer3.setEnabled(true);
    // The interval is noted at the moment of the poll. Reading 250 rather than 100 proves that the
    // timer was set back to its configured interval before the poll began.
    bus.switches = [this] {
        services.trace << QStringLiteral("PollDS9097Switches at %1 ms").arg(form->Timer3.Interval());
    };
    form->Timer3Elapsed();
    EXPECT_EQ(services.take(), QStringList{"PollDS9097Switches at 250 ms"});
    EXPECT_TRUE(form->Timer3.isRunning());

    ctx.core.ShuttingDown = true;
    // During shutdown the handler must return before it re-arms, so the 100 set here has to
    // survive.
    form->Timer3.setInterval(100);
    form->Timer3Elapsed();
    EXPECT_TRUE(services.take().isEmpty());
    EXPECT_EQ(form->Timer3.Interval(), 100);
}

TEST_F(MainLoop, FastTimerWithoutAnIntervalStops)
{
    usePorts({QStringLiteral("COM1")}, {30});
    form->Timer3.setInterval(100);
    form->Timer3.setEnabled(true);
    // The timer was running when the setting became 0; the next tick must stop it instead of
    // re-arming it.
    ctx.settings.DS9097SwitchInterval = 0;
    form->Timer3Elapsed();
    EXPECT_FALSE(form->Timer3.isRunning());
}

TEST_F(MainLoop, BoardTimers)
{
    form->Timer2.setInterval(4000);
    form->Timer2.setEnabled(true);
    form->Timer2Elapsed(); // port closed: the queue waits
    EXPECT_TRUE(services.take().isEmpty());
    ctx.settings.Temp05PortOpen = true;
    form->Timer2Elapsed();
    EXPECT_EQ(services.take(), QStringList{"DoSendQueue"});
    // The timer switches itself off once the queue has been sent, so it fires once per arming.
    EXPECT_FALSE(form->Timer2.Enabled());

    // While an acknowledgement is outstanding, the first tick sends the last command again and
    // clears the flag. The second tick finds it cleared and only goes on with the queue, so the
    // command is repeated once and not endlessly.
    ctx.serial.AckNeeded = true;
    ctx.serial.LastCommand = QStringLiteral("RLY1");
    form->Temp05SendTimer.setEnabled(true);
    form->Temp05SendTimerElapsed();
    form->Temp05SendTimerElapsed();
    EXPECT_EQ(services.take(), (QStringList{"TemperatureSend(RLY1)", "DoSendQueue", "DoSendQueue"}));
    EXPECT_FALSE(ctx.serial.AckNeeded);
    EXPECT_FALSE(form->Temp05SendTimer.Enabled());

    form->CK1610TimerElapsed();
    EXPECT_EQ(services.take(), QStringList{"CK1610Send(I0)"});

    ctx.core.ShuttingDown = true;
    form->Timer2Elapsed();
    EXPECT_TRUE(services.take().isEmpty());
}

TEST_F(MainLoop, ShutdownTimers)
{
    ctx.sensors.bStillPolling = true;
    // This is the limit on the shutdown wait: clearing the flag lets WaitWhileStillPolling return
    // even if the poll never finishes.
    form->ShutdownTimerElapsed();
    EXPECT_FALSE(ctx.sensors.bStillPolling);

    int ends = 0;
    // The form only emits a signal; ending the process is left to whoever is connected, here a
    // counter.
    QObject::connect(form, &CommAndTimerForm::processEndRequested, form, [&] { ++ends; });
    form->ShutdownIOTimer.setInterval(15000);
    form->ShutdownIOTimer.setEnabled(true);
    form->ShutdownIOTimerElapsed();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(form->ShutdownIOTimer.isRunning());

    form->DeviceActionTimer.setEnabled(true);
    form->DeviceActionTimerElapsed();
    EXPECT_FALSE(form->DeviceActionTimer.Enabled());
}

TEST_F(MainLoop, TraceLinesFrameTheMinuteWork)
{
    ctx.core.TracePath = root.filePath(QStringLiteral("trace.txt"));
    SetTrace(ctx, 1);
    // One minute is 60 ticks. Each writes the opening line, but the closing line comes only from
    // the tick that does the minute work.
    callsOver(1);
    SetTrace(ctx, 0);
    QFile file(ctx.core.TracePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(file.readAll());
    // The line ending is part of the search text, so "Periodic Timer End" is not counted here as
    // well.
    EXPECT_EQ(text.count(QStringLiteral("Periodic Timer\r\n")), 60);
    EXPECT_EQ(text.count(QStringLiteral("Periodic Timer End\r\n")), 1);
}

// Enabled keeps what was asked for, isRunning tells whether the timer really ticks. It ticks only
// if it is enabled and its interval is above 0, whichever of the two was set last.
TEST(FormTimerTest, AnIntervalOfZeroNeverRuns)
{
    QObject owner;
    FormTimer t(&owner, 0, true);
    EXPECT_FALSE(t.isRunning());
    t.setInterval(50);
    EXPECT_TRUE(t.isRunning());
    t.setInterval(0);
    EXPECT_FALSE(t.isRunning());
    // The request survives an interval of 0, so a later positive interval is enough to start the
    // timer again.
    EXPECT_TRUE(t.Enabled());
    t.setEnabled(false);
    // A new interval alone must not start a timer that has been switched off.
    t.setInterval(20);
    EXPECT_FALSE(t.isRunning());
    t.setEnabled(true);
    EXPECT_TRUE(t.isRunning());
}

TEST(FormTimerTest, TicksReachTheHandlerUntilTheOwnerIsGone)
{
    auto owner = std::make_unique<QObject>();
    // The timer object outlives its owner here, so it must cope with the owner being destroyed
    // first.
    FormTimer t(owner.get(), 1, true);
    int ticks = 0;
    t.onTick([&] { ++ticks; });
    // An upper bound, so that a timer that never fires fails the test instead of hanging it.
    const QDeadlineTimer deadline(30000);
    while (ticks < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_GE(ticks, 2);
    owner.reset();
    const int before = ticks;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(ticks, before);
}

} // namespace
