#pragma once
// The hidden timer form CommAndTimer: the plug-in's clock. It is never shown;
// the start-up loads it (LoadCommAndTimer) and it lives as long as the
// context. Every timer of the plug-in is one of its FormTimers, named as the
// subsystems that arm them know them:
//
//   Timer1            1 s main loop: the 1-Wire port countdowns every tick,
//                     the minute work every 60th tick (mainloop.cpp); the
//                     ticks are the seconds of a steady clock, and the timer
//                     itself wakes only for a tick that has work
//   ControlTimer      triggers and monitored actions; the settings load sets
//                     its interval (IterationInterval seconds)
//   Timer2            Temp05/08 quiet time; the board's receive handler
//                     restarts it, the tick lets the next command out
//   Timer3            fast 1-Wire switch poll (DS9097SwitchInterval ms); the
//                     full poll shortens it to 100 ms when it finds the bus busy
//   Temp05SendTimer   one-shot of the Temp05/08 send queue (acknowledge resend)
//   CK1610Timer       CK1610 input poll; the settings load arms it
//   DeviceActionTimer 5 s one-shot whose Enabled state is the device action
//                     routine's delay
//   ShutdownTimer     bounds ShutdownIO's wait for a running 1-Wire poll
//   ShutdownIOTimer   ends the process after ShutdownIO (processEndRequested)
//   IETimerFile, IETimerImage  time-outs of the URL fetcher (its own handlers)
//
// The form also owns the host event callback (HSEvent with its 50 ms
// StringTimer); the settings load registers eventSink() with the host.
//
// Re-entrancy: work called from a tick may yield to the event loop, so other
// timers, serial events and host calls can run inside a tick. The guards are
// ShuttingDown (Timer1, Timer2, Timer3 and HSEvent return at once after
// ShutdownIO; ControlTimer, CK1610Timer, Temp05SendTimer and StringTimer do
// not look at it), the fast poll's own SwitchPollBusy and Lockout, and the
// full poll's busy flag. Qt never re-enters a timer's own tick: ticks that
// fall due while a tick's work yields are not nested; Timer1 counts them at
// its next wake-up, the other timers drop them.
//
// Every handler catches what its steps throw: Timer1 and ControlTimer log
// ("Timer 1", "ControlTimer") and go on with their next step, Timer2 logs
// ("Timer 2") and ends the tick; the fast poll of Timer3 logs "Timer 3"
// itself.

#include "core/formtimer.h"
#include "core/hosteventcallback.h"

#include <QObject>
#include <QVariantList>
#include <QtGlobal>
#include <functional>

class SerialServices;
struct PluginContext;

class CommAndTimerForm : public QObject
{
    Q_OBJECT
public:
    // Loading the form: Timer1 runs at 1000 ms, ControlTimer at 60000 ms,
    // Timer2 is off; with DebugLog the debug line "Internal Timer Started".
    explicit CommAndTimerForm(PluginContext &ctx, QObject *parent = nullptr);
    ~CommAndTimerForm() override;

    FormTimer Timer1{this, 60000, false};
    FormTimer ControlTimer{this, 60000, false};
    FormTimer Timer2{this, 0, false};
    FormTimer Timer3{this, 0, false};
    FormTimer Temp05SendTimer{this, 0, false};
    FormTimer CK1610Timer{this, 0, false};
    FormTimer DeviceActionTimer{this, 5000, false};
    FormTimer ShutdownTimer{this, 0, false};
    FormTimer ShutdownIOTimer{this, 0, false};
    FormTimer IETimerFile{this, 0, false};
    FormTimer IETimerImage{this, 0, false};

    // The host event callback: what RegisterEventCB is given.
    HostEventCallback &hostEvents() { return m_events; }
    host::HostEventSink *eventSink() { return &m_events; }
    void HSEvent(const QVariantList &parms) { m_events.HSEvent(parms); }

    // Starts one sample of the Quasar 3145 board (sets DTR on its port).
    void GetQuasarData();

    // Milliseconds of a clock that only goes forward and ignores changes of
    // the wall clock (NTP, daylight saving): what Timer1 counts its seconds
    // by. The default counts the time the machine was suspended too.
    using SteadyClock = std::function<qint64()>;
    // Timer1 counts by `clock` from now on: its seconds start again at this
    // moment, the first a second from now. Tests hand in a clock they move.
    void useSteadyClock(SteadyClock clock);

    // Tick handlers. The timers call them; tests drive them directly.
    // Timer1Elapsed is one tick of the main loop, whatever the clock says.
    void Timer1Elapsed();
    // What Timer1 runs when it wakes: every second of the clock that passed
    // since the last wake-up, counted at once (the ports' countdowns count
    // them all, the minute work runs once the sixtieth has passed), then the
    // wait until the next second with work, from the clock (Timer1's
    // interval). A wake-up after more than a minute runs the minute work and
    // each due port's poll once and counts on from that moment.
    void Timer1Wake();
    void ControlTimerElapsed();
    void Timer2Elapsed();
    void Timer3Elapsed();
    void Temp05SendTimerElapsed();
    void CK1610TimerElapsed();
    void DeviceActionTimerElapsed();
    void ShutdownTimerElapsed();
    void ShutdownIOTimerElapsed();

    // Ticks of Timer1 since the last minute work (0..59).
    int MinuteTick() const { return m_minuteTick; }

signals:
    // ShutdownIOTimer fired: the plug-in is done and its process should end.
    // Whoever runs the event loop turns this into a clean exit.
    void processEndRequested();

private:
    // Runs one step; a failure is logged as `handler` with the step number.
    // False when the step failed.
    bool attempt(const QString &handler, int step, const std::function<void()> &work);
    void debugLine(const QString &text);
    void fullPoll(const QString &port);
    // The serial boards; throws ObjectNotSet when there are none.
    SerialServices *serial();

    // Timer1's work (mainloop.cpp), in the order the loop runs it: `ticks`
    // seconds counted at once.
    void runTicks(qint64 ticks);
    void countDownPorts(qint64 ticks);
    bool countMinute(qint64 ticks);
    void minuteWork();
    void readDelimitedFiles();
    void periodicDatabaseRow();
    void fetchWeather();
    void pollQuasar();
    void serviceTemp05Board();
    void temp05WatchdogMinute();
    void temp05FallbackRow();
    int ticksUntilWork() const;
    void armTimer1();

    PluginContext &m_ctx;
    HostEventCallback m_events;
    int m_minuteTick = 0;
    SteadyClock m_steady;
    qint64 m_firstTickStart = 0; // m_steady's time when Timer1's counting began
    qint64 m_ticksCounted = 0;   // whole seconds since then that Timer1Wake counted
};
