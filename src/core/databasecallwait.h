#pragma once
// How the loop waits for a call handed to the database worker: a wait that
// serves the event loop, counted in as a LoopWait for its length (work that
// rebuilds shared state is held until it returns, core/loopwaits.h), and
// in DatabaseCallsWaiting while it runs. A stop abandons it: the call is
// then given up at once.
//
// The worker wakes it from its own thread; a wake that comes before the
// wait begins is not lost. The wait turns the loop until its flag is set,
// and the wake only sets the flag and wakes the loop's dispatcher: a call
// costs no event of its own and no event loop object (a row is written by
// one such call a minute, and a long read by one per batch).

#include "platform/database/workercall.h"

#include <atomic>

class QAbstractEventDispatcher;
struct PluginContext;
namespace dbaccess {
class ConnectionPool;
}

class DatabaseCallWait final : public dbaccess::CallWait
{
public:
    // Made on the loop's thread, which it waits on.
    explicit DatabaseCallWait(PluginContext &ctx);
    void wait() override;
    void wake() override;
    bool abandoned() const override;
    bool servesLoop() const override { return true; }

private:
    PluginContext &m_ctx;
    // The loop thread's dispatcher: waking it is safe from any thread.
    QAbstractEventDispatcher *m_dispatcher;
    std::atomic<bool> m_woken = false;
    // The running wait was ended by the stop.
    bool m_ended = false;
};

// The context's server connections wait this way, and know each caller's
// patience by its depth of loop waits (ServerPatience).
void InstallDatabaseCallWait(PluginContext &ctx, dbaccess::ConnectionPool &pool);
