#pragma once
// Module-level state of the plug-in core: host flags, start/stop flags,
// logging and trace state.

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CommAndTimerForm;
class LoopWait;
// Deletes the timer form where its type is complete (commandtimerform.cpp).
struct CommAndTimerDeleter
{
    void operator()(CommAndTimerForm *form) const;
};

// A database that does not answer (a lock held by another connection, a
// server away), as the log tells it: one line when the first statement
// fails, a count of the failures after it, one line when rows go in again
// (core/databaseoutage.h).
struct DatabaseOutageState
{
    bool down = false;
    // The server answers but was busy (a statement given up after its
    // wait, a lock another connection held), or has not answered its first
    // question yet: rows kept meanwhile, with a line each way, and no
    // outage.
    bool busy = false;
    // A row's statement met the busy spell (not only reads or other work):
    // its end is told with the rows it kept.
    bool rowsBusy = false;
    bool awaiting = false;
    QDateTime since;
    // Failed statements since it began, the first one included.
    qint64 failures = 0;
    // Every such failure, and every other read a page gave up (a statement
    // the server cancelled), noted by the work at the current depth of
    // loop waits and the work around it: the end of a wait takes out those
    // of the work served inside it (core/loopwaits.h). A page compares it
    // before and after its reads to tell whether it showed all it should,
    // and so counts its own reads only, not another page's or a row's.
    quint64 seen = 0;
    // Databases the server said it does not have (a name set wrong), each
    // logged once per run, and every such failure since the start: a page
    // compares it before and after its reads to say which is missing.
    QStringList missingTold;
    quint64 missingSeen = 0;
    QString lastMissing;
};

struct CoreState
{
    // Host registration.
    bool gHostV2 = false;
    qint32 DeviceMiscBase = 0;
    bool ControlSystemsIniExists = false;

    // Start entries and life cycle.
    bool InitX10Done = false;
    bool InitIRDone = false;
    bool InitIODone = false;
    bool PluginReady = false;
    bool ShuttingDown = false;

    // The waits serving the event loop now, innermost last, and the work
    // held until the outermost has returned (core/loopwaits.h). The owner
    // carries the posted run of the held work and dies with the context.
    std::vector<LoopWait *> LoopWaits;
    struct HeldItem
    {
        std::function<void()> work;
        // A page held behind the database (a history read): the work in
        // turn (the row writer) takes turns with it. Saves and other
        // rebuilding work never wait for that turn.
        bool takesTurns = false;
    };
    std::deque<HeldItem> HeldWork;
    bool HeldWorkPosted = false;
    QObject HeldWorkOwner;
    // Page requests among the held work (capped), rebuild steps due once
    // after it (by key, in the order first marked), how deep held work runs
    // now, and how many callers up the stack let a long pass run held work
    // between its steps (SafePointScope).
    int HeldRequests = 0;
    std::vector<std::pair<QString, std::function<void()>>> DueWork;
    // Work that takes its turn with the held work (by key, in the order
    // first marked): it runs before the next held page that takes turns,
    // after the held saves in front of it.
    std::vector<std::pair<QString, std::function<void()>>> TurnWork;
    int HeldWorkDepth = 0;
    int SafePoints = 0;
    // The depth of held work at which outermost work whose waits let in no
    // tick of the main loop runs now (TickWaitsScope; -1: none), and the
    // tick that came meanwhile, run at its end.
    int TickWaitsAtDepth = -1;
    std::function<void()> WaitingTick;
    // A stop ended every wait; later waits return at once.
    bool WaitsAbandoned = false;
    // Calls to the database worker waited for now (core/databasecallwait.h).
    int DatabaseCallsWaiting = 0;
    // Such calls that turned the loop while they waited, ever: work held
    // meanwhile may be behind each (the row writer's turns).
    quint64 DatabaseWaitsTurned = 0;
    QString LastTriggerDevice;

    // Plug-in house codes.
    QString gBaseCode;
    QString gBaseCode2;

    // The error status devices (units 60 to 63 of gBaseCode) exist.
    bool StatusDevicesExist = false;

    // Logging: debug and trace files.
    qint32 gLastErrorNumber = 0;
    std::unique_ptr<QFile> DebugFile;
    bool DebugLogOpen = false;
    int DebugDay = 0;
    bool TraceOn = false;
    QString TracePath;
    std::unique_ptr<QFile> TraceFile;

    // The busy window's stop button was pressed since the window was last
    // loaded; long operations poll it between their steps.
    bool BusyStop = false;

    // The hidden timer form (none until LoadCommAndTimer loads it).
    std::unique_ptr<CommAndTimerForm, CommAndTimerDeleter> CommAndTimer;

    // Host version as a number (major x 10000 + minor x 1000 + revision).
    qint32 HostVersionNumber = 0;
    // The host event callback is registered once per process.
    bool EventCallbackRegistered = false;

    DatabaseOutageState DatabaseOutage;

    // Minute countdowns of the main loop; the settings load re-arms them.
    qint32 LogCountdown = 0;
    qint32 QuasarCountdown = 0;
    std::array<qint32, 3> CSVCountdown{};
    qint32 ForecastCountdown = 0;
};
