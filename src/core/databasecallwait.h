#pragma once
// How the loop waits for a call handed to the database worker: a wait that
// serves the event loop, counted in as a LoopWait for its length (work that
// rebuilds shared state is held until it returns, core/loopwaits.h), and
// in DatabaseCallsWaiting while it runs. A stop abandons it, and so does a
// quitting event loop: the call is then given up at once.
//
// The worker wakes it from its own thread; a wake that comes before the
// wait begins is not lost.

#include "platform/database/workercall.h"

#include <QObject>
#include <atomic>

class QEventLoop;
struct PluginContext;
namespace dbaccess {
class ConnectionPool;
}

class DatabaseCallWait final : public dbaccess::CallWait
{
public:
    explicit DatabaseCallWait(PluginContext &ctx);
    void wait() override;
    void wake() override;
    bool abandoned() const override;
    bool servesLoop() const override { return true; }

private:
    PluginContext &m_ctx;
    // Lives on the loop's thread: the worker's wake reaches the wait
    // through it, as a queued call.
    QObject m_owner;
    std::atomic<bool> m_woken = false;
    QEventLoop *m_loop = nullptr;
    // The running wait was ended by a wake or by the stop.
    bool m_ended = false;
    // The last wait ended neither by a wake nor by the stop: the event loop
    // is quitting.
    bool m_endedByQuit = false;
};

// The context's server connections wait this way, and know each caller's
// patience by its depth of loop waits (ServerPatience).
void InstallDatabaseCallWait(PluginContext &ctx, dbaccess::ConnectionPool &pool);
