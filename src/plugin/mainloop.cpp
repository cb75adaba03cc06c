// The main loop: Timer1 of the timer form, once a second.
//
// Every tick counts down each 1-Wire port's interval (seconds) and runs the
// port's full poll when it runs out. Every 60th tick runs the minute work, in
// this order: delimited files, periodic database row, weather, new debug file
// on a new day, Quasar poll, Temp05/08 watchdog or port re-open, and the
// database row that stands in for a silent or unplugged Temp05/08 board. The order is
// part of the contract: a slow step delays the later ones of the same
// minute, and each step's failure is logged ("Timer 1" with the step) without
// stopping the steps after it.
//
// The seconds are those of a steady clock (CommAndTimerForm::SteadyClock),
// not the timer's wake-ups: each wake-up counts every second that passed
// since the last one, however long the work of the wake-up before took (a
// slow bus makes a poll last seconds), and the next wake-up is set from the
// clock for the next second with work, a port poll or the minute. Seconds
// without work get no wake-up: counting them at the next one comes to the
// same. So a minute is sixty seconds of the clock, and a port is polled on
// its interval, as long as its poll is shorter than that. Seconds that
// passed in one go count as the seconds they are, but their work runs once:
// each port due among them is polled once, and the minute work runs once
// even when two sixtieth seconds passed. A wake-up late by a few seconds
// keeps the minute and the port's interval where the clock has them; one
// after more than a minute (the process stopped, the machine suspended, a
// poll that hung) starts them again from that moment, so no rows of copied
// values and no polls back to back make up for the gap. A change of the
// wall clock changes nothing here.
//
// A settings load that resets the countdowns while the timer sleeps is seen
// at the next wake-up (its polls come then, not a second later); while
// tracing every second wakes, as each writes its trace line.
#include "core/commandtimerform.h"

#include "core/logging.h"
#include "core/loopwaits.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "core/services/databaseservices.h"
#include "core/services/serialservices.h"
#include "core/services/weatherservices.h"

#include <QPointer>

#include <algorithm>

namespace {

const QString kTimer1 = QStringLiteral("Timer 1");
constexpr int kTicksPerMinute = 60;
constexpr int kTickMilliseconds = 1000;

// A minute interval setting: the number its text starts with.
qint32 minutesOf(const QString &text)
{
    return CInt(Val(text));
}

} // namespace

void CommAndTimerForm::Timer1Elapsed()
{
    runTicks(1);
}

void CommAndTimerForm::runTicks(qint64 ticks)
{
    if (m_ctx.core.ShuttingDown)
        return;
    if (m_ctx.core.TraceOn)
        attempt(kTimer1, 2, [this] { WriteTrace(m_ctx, QStringLiteral("Periodic Timer")); });
    // Tracing may have yielded, and ShutdownIO may have run meanwhile.
    if (m_ctx.core.ShuttingDown)
        return;
    countDownPorts(ticks);
    if (!countMinute(ticks))
        return;
    minuteWork();
    if (m_ctx.core.TraceOn)
        attempt(kTimer1, 13, [this] { WriteTrace(m_ctx, QStringLiteral("Periodic Timer End")); });
}

void CommAndTimerForm::Timer1Wake()
{
    // Inside the wait of the row writer's pass the tick waits for the
    // pass's end (core/loopwaits.h); meanwhile the timer sleeps a second at
    // a time rather than firing again on a port that is overdue.
    if (TickWaitsForOutermostWork(m_ctx, [form = QPointer<CommAndTimerForm>(this)] {
            if (form)
                form->Timer1Wake();
        })) {
        Timer1.setInterval(kTickMilliseconds);
        return;
    }
    const qint64 due = (m_steady() - m_firstTickStart) / kTickMilliseconds;
    // None when the timer came early: it is armed again for the rest.
    if (due > m_ticksCounted) {
        const qint64 ticks = due - m_ticksCounted;
        m_ticksCounted = due;
        runTicks(ticks);
    }
    armTimer1();
}

// The wait until the start of the next second with work, from the clock as
// it is after this wake-up's work: a second that began meanwhile is due at
// once.
void CommAndTimerForm::armTimer1()
{
    const qint64 next = m_firstTickStart + (m_ticksCounted + ticksUntilWork()) * kTickMilliseconds;
    const qint64 wait = std::clamp<qint64>(next - m_steady(), 1, kTicksPerMinute * kTickMilliseconds);
    Timer1.setInterval(int(wait));
}

void CommAndTimerForm::useSteadyClock(SteadyClock clock)
{
    m_steady = std::move(clock);
    m_firstTickStart = m_steady();
    m_ticksCounted = 0;
    Timer1.setInterval(kTickMilliseconds);
}

// The minute work falls due once the sixtieth second since the last one has
// passed. Late by a few seconds it keeps the minute's place on the clock;
// after more than a minute in one go the next minute counts from now.
bool CommAndTimerForm::countMinute(qint64 ticks)
{
    const qint64 total = m_minuteTick + ticks;
    if (total < kTicksPerMinute) {
        m_minuteTick = int(total);
        return false;
    }
    m_minuteTick = ticks > kTicksPerMinute ? 0 : int(total - kTicksPerMinute);
    return true;
}

// A port's poll comes on the tick its countdown reaches 0 (at once when it
// is there already); the minute work on the 60th tick.
int CommAndTimerForm::ticksUntilWork() const
{
    if (m_ctx.core.TraceOn || m_ctx.core.ShuttingDown)
        return 1;
    int ticks = kTicksPerMinute - m_minuteTick;
    const SettingsVars &set = m_ctx.settings;
    if (!set.DSPort.isEmpty() && set.UseDS9097) {
        for (const qint16 countdown : m_ctx.sensors.DSPortCountdown)
            ticks = std::min(ticks, std::max(1, int(countdown)));
    }
    return ticks;
}

// A countdown of n falls due on the n-th of the ticks counted (one of 0 or
// less, as a settings load leaves it, on the first). Polled a few ticks
// late, the port keeps its interval from the tick it fell due on; late by a
// whole interval or more, or after more than a minute in one go, it counts
// its interval from now.
void CommAndTimerForm::countDownPorts(qint64 ticks)
{
    const SettingsVars &set = m_ctx.settings;
    if (set.DSPort.isEmpty() || !set.UseDS9097)
        return;
    SensorState &bus = m_ctx.sensors;
    // The sizes are read again every round: a poll yields to the event loop,
    // and a settings load that runs meanwhile rebuilds the port lists. So
    // the poll may run the saves held meanwhile between two devices.
    const SafePointScope heldWorkBetweenDevices(m_ctx);
    for (qsizetype i = 0; i < bus.DSPortList.size(); ++i) {
        attempt(kTimer1, 4, [this, &bus, i, ticks] {
            if (i >= bus.DSPortCountdown.size() || i >= bus.DSSampleIntervalList.size())
                throw VbError(VbError::SubscriptOutOfRange);
            const qint16 countdown = bus.DSPortCountdown.at(i);
            if (countdown > ticks) {
                bus.DSPortCountdown[i] = qint16(countdown - ticks);
                return;
            }
            const qint64 late = countdown > 0 ? ticks - countdown : 0;
            // By value: a settings load the poll's waits let in (a missed
            // hold) would rebuild the list under a reference.
            const QString port = bus.DSPortList.at(i);
            fullPoll(port);
            if (i >= bus.DSPortCountdown.size() || i >= bus.DSSampleIntervalList.size())
                throw VbError(VbError::SubscriptOutOfRange);
            const qint16 interval = bus.DSSampleIntervalList.at(i);
            const bool afresh = ticks > kTicksPerMinute || late >= interval;
            bus.DSPortCountdown[i] = afresh ? interval : qint16(interval - late);
        });
    }
}

void CommAndTimerForm::minuteWork()
{
    readDelimitedFiles();
    periodicDatabaseRow();
    fetchWeather();
    attempt(kTimer1, 9, [this] { NewDebugFileOnNewDay(m_ctx); });
    pollQuasar();
    attempt(kTimer1, 11, [this] { serviceTemp05Board(); });
    attempt(kTimer1, 12, [this] { temp05FallbackRow(); });
}

void CommAndTimerForm::readDelimitedFiles()
{
    const SettingsVars &set = m_ctx.settings;
    for (int slot = 0; slot < int(m_ctx.core.CSVCountdown.size()); ++slot) {
        qint32 &countdown = m_ctx.core.CSVCountdown[slot];
        bool due = false;
        attempt(kTimer1, 6, [&] {
            due = --countdown <= 0;
            // While the Temp05/08 board is used, its own reading cycle reads
            // the files.
            if (due && set.UseCSV.value(slot) && !set.UseTemp05)
                RequireService(m_ctx.services.weather).GetCSVData(slot);
        });
        if (due)
            attempt(kTimer1, 6, [&] { countdown = minutesOf(set.CSVSampleInterval.value(slot)); });
    }
}

void CommAndTimerForm::periodicDatabaseRow()
{
    const SettingsVars &set = m_ctx.settings;
    qint32 &countdown = m_ctx.core.LogCountdown;
    bool due = false;
    attempt(kTimer1, 7, [&] {
        due = --countdown <= 0;
        if (due && !set.UseTemp05 && set.UseDatabase)
            RequireService(m_ctx.services.database).Log_Temperature();
    });
    if (due)
        attempt(kTimer1, 7, [&] { countdown = minutesOf(set.DataCollectionInterval); });
}

// Once the countdown reaches 0 the fetch runs on ForecastRetry + 1 minutes in
// a row (countdown 0, -1, ... -ForecastRetry); then the cycle starts again,
// so it repeats every ForecastUpdateInterval minutes. A fetch that asks for
// another try (bWeatherPending) gets it the next minute.
void CommAndTimerForm::fetchWeather()
{
    const SettingsVars &set = m_ctx.settings;
    qint32 &countdown = m_ctx.core.ForecastCountdown;
    if (m_ctx.weather.bWeatherPending && set.UseForecast) {
        attempt(kTimer1, 8, [this] { RequireService(m_ctx.services.weather).GetWeather(); });
        return;
    }
    bool due = false;
    attempt(kTimer1, 8, [&] {
        --countdown;
        due = countdown <= 0 || m_ctx.weather.bWeatherPending;
        if (due && set.UseForecast)
            RequireService(m_ctx.services.weather).GetWeather();
    });
    if (due && countdown <= -set.ForecastRetry)
        countdown = set.ForecastUpdateInterval - set.ForecastRetry;
}

void CommAndTimerForm::pollQuasar()
{
    const SettingsVars &set = m_ctx.settings;
    qint32 &countdown = m_ctx.core.QuasarCountdown;
    bool due = false;
    attempt(kTimer1, 10, [&] {
        due = --countdown <= 0;
        if (due && set.UseQuasar)
            GetQuasarData();
    });
    if (due)
        countdown = set.QuasarSampleInterval;
}

void CommAndTimerForm::serviceTemp05Board()
{
    SettingsVars &set = m_ctx.settings;
    if (set.Temp05PortOpen) {
        if (set.UseTemp05 && set.Temp05Version5)
            temp05WatchdogMinute();
    } else if (!set.Temp05CommPort.isEmpty() && set.UseTemp05) {
        // One re-open attempt a minute.
        set.Temp05PortOpen = RequireService(m_ctx.services.serial).InitCommPort(set.Temp05CommPort);
    }
}

// The watchdog text goes out one character a minute, and only after
// WatchdogReload + 1 minutes without data from the board: every chunk the
// board sends re-arms the countdown while the first character is next. While
// the data monitor echoes traffic the watchdog is held.
void CommAndTimerForm::temp05WatchdogMinute()
{
    SettingsVars &set = m_ctx.settings;
    const QString &wdt = set.WDTString;
    if (m_ctx.serial.EchoOn) {
        set.WatchdogCountdown = set.WatchdogReload;
        set.WatchdogIndex = 1;
        return;
    }
    if (--set.WatchdogCountdown >= 0)
        return;
    set.WatchdogCountdown = set.WatchdogReload;
    if (wdt.isEmpty())
        return;
    RequireService(m_ctx.services.serial).TemperatureSend(wdt.mid(set.WatchdogIndex - 1, 1));
    ++set.WatchdogIndex;
    if (set.WatchdogIndex > wdt.size())
        set.WatchdogIndex = 1;
    else
        set.WatchdogCountdown = 0;
}

// While the board is used it writes the database row itself; when it has
// been silent for more than T05SampleInterval minutes (or is unplugged) and
// other sources still deliver, the delimited files, the 1-Wire bus or the
// Quasar 3145, the loop writes it instead: a board that is away leaves
// only its own columns empty.
void CommAndTimerForm::temp05FallbackRow()
{
    const SettingsVars &set = m_ctx.settings;
    const bool otherSources =
        set.UseCSV.value(0) || set.UseCSV.value(1) || set.UseCSV.value(2) || set.UseDS9097 || set.UseQuasar;
    if (!otherSources || !set.UseTemp05 || !set.UseDatabase)
        return;
    SerialState &board = m_ctx.serial;
    ++board.Temp05LogMinutes;
    if (Val(set.T05SampleInterval) < board.Temp05LogMinutes) {
        RequireService(m_ctx.services.database).Log_Temperature();
        board.Temp05LogMinutes = 0;
    }
}
