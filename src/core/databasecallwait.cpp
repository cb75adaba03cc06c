#include "core/databasecallwait.h"

#include "core/loopwaits.h"
#include "core/plugincontext.h"
#include "platform/database/connectionpool.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QScopeGuard>

DatabaseCallWait::DatabaseCallWait(PluginContext &ctx)
    : m_ctx(ctx), m_dispatcher(QAbstractEventDispatcher::instance())
{
}

void DatabaseCallWait::wait()
{
    if (abandoned() || m_woken.exchange(false))
        return;
    m_ended = false;
    // The stop runs on this thread, inside the wait: processEvents returns
    // once it has, and the flag ends the wait.
    const LoopWait counted(m_ctx, [this] { m_ended = true; });
    int &waiting = m_ctx.core.DatabaseCallsWaiting;
    ++waiting;
    ++m_ctx.core.DatabaseWaitsTurned;
    const auto done = qScopeGuard([&waiting] { --waiting; });
    // A wake wakes the dispatcher (its processEvents returns), whether it
    // came before the look or during the turn.
    while (!m_ended && !m_woken.exchange(false))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // A wait beneath this one may have been woken meanwhile, its wake taken
    // by a turn of this one: its turn returns rather than sleeping on.
    if (LoopWaitDepth(m_ctx) > 1 && m_dispatcher)
        m_dispatcher->interrupt();
}

void DatabaseCallWait::wake()
{
    m_woken = true;
    if (m_dispatcher)
        m_dispatcher->wakeUp();
}

bool DatabaseCallWait::abandoned() const
{
    return WaitsAbandoned(m_ctx);
}

void InstallDatabaseCallWait(PluginContext &ctx, dbaccess::ConnectionPool &pool)
{
    pool.setCallWait([&ctx] { return std::make_unique<DatabaseCallWait>(ctx); });
    // The work the loop runs inside a call's wait is one wait deeper than
    // the call: a patience its caller opened is not its own.
    pool.setWaitDepth([&ctx] { return LoopWaitDepth(ctx); });
}
