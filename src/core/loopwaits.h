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
//   caller has then unwound too). A held page request is answered then.
// - Reads (pages, /stat, charts, images) are still served inside waits.
//
// A stop ends every wait at once: AbandonWaits cancels the running waits and
// every wait started later returns at once, so the calls they served fail
// instead of going round until their deadline; the stop itself is held work
// and runs once they have unwound.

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
};

// True while at least one wait serves the event loop.
bool InsideLoopWait(const PluginContext &ctx);

// Runs work now, or holds it until the outermost wait has returned. Held
// work that throws is logged; the rest still runs.
void RunOutsideWaits(PluginContext &ctx, std::function<void()> work);

// One turn of the event loop for a long pass that yields between its steps
// (database maintenance, the setup window's Update), counted in as a wait
// while it runs: work that rebuilds is held until the pass has returned.
// After a stop it returns at once without serving the loop, like every
// later wait.
void YieldToEventLoop(PluginContext &ctx);

// Ends every running wait and makes later waits return at once (the stop).
void AbandonWaits(PluginContext &ctx);
bool WaitsAbandoned(const PluginContext &ctx);
