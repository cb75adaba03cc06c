// The main loop against the clock: Timer1 woken as a real timer would wake
// it, on the test's steady clock, with a bus whose every call takes time.
// A minute must stay sixty seconds of the clock and a port's interval its
// interval, however long the polls take; a wake-up after a long stop makes
// up for nothing; and the timer still wakes only for seconds with work.
#include "mainloopfixture.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <vector>

namespace {

constexpr qint64 kSecond = 1000; // ms

class ClockedLoop : public MainLoop
{
protected:
    ClockedLoop()
    {
        ctx.settings.UseDatabase = true;
        ctx.settings.DataCollectionInterval = QStringLiteral("1");
        ctx.core.LogCountdown = 0;
        services.database.onLog_Temperature = [this] { rows.push_back(steadyMs); };
        bus.poll = [this](const QString &port) {
            polls[port].push_back(steadyMs);
            steadyMs += callsPerPoll * callMs;
        };
    }

    // The timer's wake-ups until the clock reaches `untilMs`: each comes
    // once the interval the wake-up before armed (at the end of its work)
    // has passed, and a little late, as the system's timers come. `pauseMs`
    // holds the next wake-up back that much longer (the process stopped).
    void runUntil(qint64 untilMs, qint64 pauseMs = 0)
    {
        for (;;) {
            const qint64 at = armedAt + form->Timer1.Interval() + kTimerLateness + pauseMs;
            if (at > untilMs)
                break;
            pauseMs = 0;
            steadyMs = at;
            wokenAt.push_back(steadyMs);
            const std::size_t rowsBefore = rows.size();
            form->Timer1Wake();
            EXPECT_LE(rows.size(), rowsBefore + 1) << "rows written in one wake-up at " << at << " ms";
            armedAt = steadyMs;
        }
    }
    void usePorts(const QList<qint16> &intervals)
    {
        QStringList names;
        for (qsizetype i = 0; i < intervals.size(); ++i)
            names << QStringLiteral("COM%1").arg(i + 1);
        MainLoop::usePorts(names, intervals);
    }
    // Calls made at or after `fromMs`.
    static std::vector<qint64> from(const std::vector<qint64> &times, qint64 fromMs)
    {
        std::vector<qint64> out;
        for (const qint64 t : times) {
            if (t >= fromMs)
                out.push_back(t);
        }
        return out;
    }
    static std::vector<qint64> gaps(const std::vector<qint64> &times)
    {
        std::vector<qint64> out;
        for (std::size_t i = 1; i < times.size(); ++i)
            out.push_back(times[i] - times[i - 1]);
        return out;
    }

    static constexpr qint64 kTimerLateness = 3; // ms
    qint64 callsPerPoll = 0;
    qint64 callMs = 300; // a bus that answers each call 300 ms late
    qint64 armedAt = 0;  // the form armed Timer1 as the clock started
    std::vector<qint64> rows;
    std::vector<qint64> wokenAt;
    std::map<QString, std::vector<qint64>> polls;
};

// Polls of a few seconds each (seven calls, 2.1 s) on the ports' intervals:
// each wake-up's work ends seconds after the second it woke for.
struct SlowBusCase
{
    const char *name;
    QList<qint16> intervals;
    qint64 callsPerPoll;
    qint16 firstCountdown = 0; // 0: as the settings load leaves it
};
void PrintTo(const SlowBusCase &c, std::ostream *os) { *os << c.name; }

class SlowBus : public ClockedLoop, public ::testing::WithParamInterface<SlowBusCase>
{
};

TEST_P(SlowBus, MinuteRowsAreSixtySecondsApartAndPortsKeepTheirIntervals)
{
    usePorts(GetParam().intervals);
    ctx.sensors.DSPortCountdown.fill(GetParam().firstCountdown);
    callsPerPoll = GetParam().callsPerPoll;
    runUntil(5 * 60 * kSecond + 30 * kSecond);

    ASSERT_EQ(rows.size(), 5u) << "minute rows in five and a half minutes";
    for (const qint64 gap : gaps(rows)) {
        EXPECT_GE(gap, 59 * kSecond);
        EXPECT_LE(gap, 61 * kSecond);
    }
    for (qsizetype i = 0; i < GetParam().intervals.size(); ++i) {
        const QString port = QStringLiteral("COM%1").arg(i + 1);
        const std::vector<qint64> &at = polls[port];
        ASSERT_GE(at.size(), 3u) << port.toStdString();
        const double average = double(at.back() - at.front()) / double(at.size() - 1);
        EXPECT_NEAR(average, double(GetParam().intervals.at(i) * kSecond), 500.0)
            << port.toStdString() << " polled " << at.size() << " times";
    }
    EXPECT_TRUE(host.log.empty());
}

INSTANTIATE_TEST_SUITE_P(MainLoop, SlowBus,
                         ::testing::Values(SlowBusCase{"OnePortEveryTenSeconds", {10}, 7},
                                           // Polled on the minute: the minute work waits for the poll.
                                           SlowBusCase{"OnePortPolledOnTheMinute", {10}, 7, 10},
                                           SlowBusCase{"TwoPortsWhosePollsMeet", {10, 25}, 7},
                                           SlowBusCase{"APortSlowerThanTheMinute", {90}, 7},
                                           SlowBusCase{"APortEveryTwoSecondsTakingMostOfThem", {2}, 6}),
                         [](const auto &info) { return std::string(info.param.name); });

// The process stopped (SIGSTOP) or the machine suspended in the middle of a
// minute: the first wake-up after it writes one row and polls each port
// once, for all the seconds that passed; from there the minute and the
// ports count again: the next row a minute later, the next polls an
// interval later.
struct GapCase
{
    const char *name;
    qint64 pauseMs;
};
void PrintTo(const GapCase &c, std::ostream *os) { *os << c.name; }

class LongGap : public ClockedLoop, public ::testing::WithParamInterface<GapCase>
{
};

TEST_P(LongGap, TheWakeUpAfterItRunsTheMinuteAndEachPortOnceThenCountsFromThere)
{
    usePorts({10, 25});
    callMs = 0;
    // Stopped after the wake-up of 141 s (COM1's poll), 20 s before the
    // next minute; the wake-up armed for 151 s comes that much later.
    runUntil(150 * kSecond);
    const std::size_t rowsBefore = rows.size();
    ASSERT_EQ(rowsBefore, 2u);
    const std::size_t wakesBefore = wokenAt.size();
    const qint64 stoppedAt = steadyMs;

    runUntil(stoppedAt + GetParam().pauseMs + 200 * kSecond, GetParam().pauseMs);
    ASSERT_GT(wokenAt.size(), wakesBefore);
    const qint64 woke = wokenAt.at(wakesBefore);
    ASSERT_GE(woke, stoppedAt + GetParam().pauseMs);

    const std::vector<qint64> after = from(rows, woke);
    ASSERT_EQ(after.size(), rows.size() - rowsBefore) << "a row while the process was stopped";
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(after.front(), woke) << "no row on waking";
    for (const qint64 gap : gaps(after)) {
        EXPECT_GE(gap, 59 * kSecond);
        EXPECT_LE(gap, 61 * kSecond);
    }
    for (const auto &[port, interval] : {std::pair{QStringLiteral("COM1"), 10}, std::pair{QStringLiteral("COM2"), 25}}) {
        const std::vector<qint64> polled = from(polls[port], woke);
        ASSERT_GE(polled.size(), 2u) << port.toStdString();
        EXPECT_EQ(polled.front(), woke) << port.toStdString() << " not polled on waking";
        for (const qint64 gap : gaps(polled)) {
            EXPECT_GE(gap, (interval - 1) * kSecond) << port.toStdString();
            EXPECT_LE(gap, (interval + 1) * kSecond) << port.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MainLoop, LongGap,
                         ::testing::Values(GapCase{"StoppedFor150Seconds", 150 * kSecond},
                                           GapCase{"StoppedForJustOverAMinute", 61 * kSecond},
                                           GapCase{"SuspendedForADay", 24 * 3600 * kSecond}),
                         [](const auto &info) { return std::string(info.param.name); });

// The seconds are the steady clock's: the wall clock set back or forward an
// hour (NTP, daylight saving) neither brings a minute early nor skips one.
TEST_F(ClockedLoop, AWallClockChangeNeitherRunsNorSkipsTicks)
{
    usePorts({10});
    callMs = 0;
    runUntil(90 * kSecond);
    clock = clock.addSecs(-3600);
    runUntil(150 * kSecond);
    clock = clock.addSecs(2 * 3600);
    runUntil(245 * kSecond);
    EXPECT_EQ(rows, (std::vector<qint64>{60 * kSecond + kTimerLateness, 120 * kSecond + kTimerLateness,
                                         180 * kSecond + kTimerLateness, 240 * kSecond + kTimerLateness}));
    EXPECT_EQ(polls["COM1"].size(), 25u);
}

// Idle, the timer wakes only for the seconds with work: the first a second
// after the load (every port then, as the settings load left the
// countdowns at 0), then each port's polls and each minute, nothing else.
TEST_F(ClockedLoop, IdleWakeUpsAreOnlyTheSecondsWithWork)
{
    usePorts({10, 25});
    callMs = 0;
    const qint64 span = 10 * 60;
    runUntil(span * kSecond + 500);
    std::set<qint64> withWork{1};
    for (qint64 s = 1; s <= span; ++s) {
        if ((s - 1) % 10 == 0 || (s - 1) % 25 == 0 || s % 60 == 0)
            withWork.insert(s);
    }
    std::set<qint64> woken;
    for (const qint64 at : wokenAt)
        woken.insert(at / kSecond);
    EXPECT_EQ(wokenAt.size(), woken.size()) << "two wake-ups in one second";
    EXPECT_EQ(woken, withWork);
    EXPECT_EQ(rows.size(), 10u);
}

// A timer that comes early (the system's coarse timers may) finds no second
// with work yet: it is armed again for the rest, and the work keeps its
// second.
TEST_F(ClockedLoop, AnEarlyWakeUpWaitsForTheRestOfTheSecond)
{
    usePorts({10});
    callMs = 0;
    runUntil(59 * kSecond + 500); // armed for the minute, 60 s
    const qint64 early = armedAt + form->Timer1.Interval() - 400;
    steadyMs = early;
    form->Timer1Wake();
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(form->Timer1.Interval(), 400);
    armedAt = steadyMs;
    runUntil(61 * kSecond);
    EXPECT_EQ(rows, std::vector<qint64>{60 * kSecond + kTimerLateness});
}

} // namespace
