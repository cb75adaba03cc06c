#pragma once
// One rule for every wait that serves the event loop: a 1-Wire call waiting
// for owserver, WaitWhileStillPolling, a CWaitNDispatch made with the
// context. Anything the loop delivers runs inside such a wait, and the code
// below it on the stack holds what it was working on (a port name, a row of
// the sensor table, the adapter). Work that rebuilds that state (a settings
// load, the port lists, the sensor table, the device list: every setup
// save, the setup window's Update, the adapter search) must therefore never
// run inside a wait.
//
// - Each wait counts itself in with a LoopWait for its whole length; a pass
//   that yields between its steps yields through YieldToEventLoop.
// - Work that rebuilds goes through RunOutsideWaits: it runs at once when no
//   wait runs; otherwise it is held and runs, in the order it came, on the
//   first turn of the event loop after the outermost wait has returned (its
//   caller has then unwound too). A held page request is answered then;
//   past kMaxHeldRequests a page request is not held but refused.
// - A slow bus calls one call after the other and leaves almost no turn of
//   the loop without a wait. The poll therefore runs the held work itself
//   between two devices (RunHeldWorkAtSafePoint), where none of its calls
//   waits, when every caller up the stack has said that it holds nothing a
//   rebuild touches (SafePointScope: the main timer's port loop, the due
//   work below).
// - The part of a rebuild that many saves share and that is itself a pass
//   over the bus (the settings load's re-prime poll) is marked due with
//   RunOnceAfterHeldWork: held work that marks it does not run it; it runs
//   once, after the held work, outside waits, however many saves marked it.
//   Saves held in one wait are thus answered after that wait, and share one
//   re-prime.
// - Work that must not wait for all the held work (the row writer) takes
//   its turn with the pages held behind the database instead
//   (RunInTurnWithHeldWork): marked while held work or a wait runs, it runs
//   before the next held page that reads the history, outside waits. Pages
//   held one behind the other, each asked while the one before it waits,
//   leave no turn without held work, and would otherwise keep it waiting
//   for as long as people read. Saves and other rebuilding work held in
//   front of such a page run before the turn: the writer's turn holds a
//   database wait, in which a slow bus's next poll may start with its safe
//   points closed, and a save behind it would wait for that poll too.
// - Reads (pages, /stat, charts, images) are still served inside waits,
//   but for a page that reads the history while a database call is waited
//   for (core/databasecallwait.h): it is held like a save, so that its own
//   long waits never sit inside the other.
//
// A stop ends every wait at once: AbandonWaits cancels the running waits and
// every wait started later returns at once, so the calls they served fail
// instead of going round until their deadline; the stop itself is held work
// and runs once they have unwound. No safe point runs held work after it,
// and due work is dropped.

#include <QString>
#include <QtGlobal>
#include <functional>

struct PluginContext;

class LoopWait
{
public:
    using Cancel = std::function<void()>;
    // cancel ends the wait early (called by AbandonWaits).
    LoopWait(PluginContext &ctx, Cancel cancel);
    ~LoopWait();
    LoopWait(const LoopWait &) = delete;
    LoopWait &operator=(const LoopWait &) = delete;

    void cancel() const;

private:
    PluginContext &m_ctx;
    Cancel m_cancel;
    // The database failures counted before it began: those noted inside
    // it are the work's that the loop served in it (another page, a timer's
    // write), and its end takes them back out of the count, so the caller
    // around it counts only its own (DatabaseOutageState::seen).
    quint64 m_seenBefore;
};

// True while at least one wait serves the event loop.
bool InsideLoopWait(const PluginContext &ctx);
// How many waits that serve the event loop are running, one inside the
// other: work the loop runs inside a wait runs one deeper than its caller.
int LoopWaitDepth(const PluginContext &ctx);

// Runs work now, or holds it until the outermost wait has returned (or a
// safe point of the poll comes). Held work that throws is logged; the rest
// still runs.
void RunOutsideWaits(PluginContext &ctx, std::function<void()> work);

// A page request held like RunOutsideWaits; false, and nothing held, when
// kMaxHeldRequests requests are held already (the caller refuses it). A save
// is rebuilding work; a page that reads the history, held behind the
// database, takes turns with the work in turn (the row writer).
constexpr int kMaxHeldRequests = 32;
enum class HeldRequest { Save, HistoryRead };
bool HoldRequest(PluginContext &ctx, std::function<void()> serve, HeldRequest kind);

// Rebuild work shared by many saves: runs at once outside held work and
// waits; otherwise it is due under its key (marked again, it stays one) and
// runs once after the held work, outside waits.
void RunOnceAfterHeldWork(PluginContext &ctx, const QString &key, std::function<void()> work);

// Work that takes turns with the held pages: runs at once outside held work
// and waits; otherwise it is due under its key (marked again, it stays one)
// and runs before the next held page that reads the history (after the
// saves held in front of it), outside waits. Dropped after a stop.
void RunInTurnWithHeldWork(PluginContext &ctx, const QString &key, std::function<void()> work);

// A page held behind the database (HeldRequest::HistoryRead) waits for its
// turn.
bool HistoryPageHeld(const PluginContext &ctx);

// Between two steps of a long piece of work that makes many statements (a
// thinning's transactions), where no wait is open and the work holds no
// transaction and nothing the turn work touches: the work that takes turns
// with the held work (the row writer) runs now, as it does between two held
// items, so that rows go in while the work goes on. No held item runs
// inside it. True when some ran.
bool RunTurnWorkBetweenSteps(PluginContext &ctx);

// Said by a caller that holds nothing a rebuild touches while the long pass
// it calls runs (it reads its lists again after the pass): the pass may run
// the held work at its safe points.
class SafePointScope
{
public:
    explicit SafePointScope(PluginContext &ctx);
    ~SafePointScope();
    SafePointScope(const SafePointScope &) = delete;
    SafePointScope &operator=(const SafePointScope &) = delete;

private:
    PluginContext &m_ctx;
};

// Said by outermost work whose waits are short and bounded (the row
// writer's pass): the main loop's tick, whose poll of a slow bus lasts
// seconds, does not run inside them. A poll started in the wait of one of
// its statements would hold that statement's answer, the rows behind it and
// the saves held meanwhile (whose safe points the open wait closes) until
// the whole poll had ended. The tick that falls due meanwhile runs once the
// work has returned, after the saves held in its waits. The held work the
// pass runs between two statements (a page held behind the database) is
// not the pass: the tick runs inside its waits as inside any other.
class TickWaitsScope
{
public:
    explicit TickWaitsScope(PluginContext &ctx);
    ~TickWaitsScope();
    TickWaitsScope(const TickWaitsScope &) = delete;
    TickWaitsScope &operator=(const TickWaitsScope &) = delete;

private:
    PluginContext &m_ctx;
    int m_before;
};

// The main loop's tick, come inside the wait of such work: kept (a later
// one replaces it) and posted at the work's end; true when it was kept.
bool TickWaitsForOutermostWork(PluginContext &ctx, std::function<void()> tick);

// Runs the held work now when no wait runs, every caller allowed it
// (SafePointScope), no held work runs already and no stop came. True when
// some ran: what the caller read of the rebuilt state may have changed.
bool RunHeldWorkAtSafePoint(PluginContext &ctx);
// The same for one turn of the held work: the saves held in front and at
// most one held page that reads the history, for a caller that takes turns
// with those pages (the row writer between two rows).
bool RunHeldTurnAtSafePoint(PluginContext &ctx);

// One turn of the event loop for a long pass that yields between its steps
// (database maintenance, the setup window's Update), counted in as a wait
// while it runs: work that rebuilds is held until the pass has returned.
// After a stop it returns at once without serving the loop, like every
// later wait.
void YieldToEventLoop(PluginContext &ctx);

// Ends every running wait and makes later waits return at once (the stop).
void AbandonWaits(PluginContext &ctx);
bool WaitsAbandoned(const PluginContext &ctx);
