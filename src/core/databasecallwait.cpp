#include "core/databasecallwait.h"

#include "core/loopwaits.h"
#include "core/plugincontext.h"
#include "platform/database/connectionpool.h"

#include <QEventLoop>
#include <QScopeGuard>

DatabaseCallWait::DatabaseCallWait(PluginContext &ctx) : m_ctx(ctx)
{
}

void DatabaseCallWait::wait()
{
    if (abandoned() || m_woken.exchange(false))
        return;
    QEventLoop loop;
    m_loop = &loop;
    m_ended = false;
    const LoopWait counted(m_ctx, [this] {
        m_ended = true;
        if (m_loop)
            m_loop->quit();
    });
    int &waiting = m_ctx.core.DatabaseCallsWaiting;
    ++waiting;
    const auto done = qScopeGuard([this, &waiting] {
        --waiting;
        m_loop = nullptr;
    });
    // A wake that came after the look above is queued: it ends the loop as
    // soon as the loop runs.
    loop.exec();
    if (!m_ended && !m_woken.load())
        m_endedByQuit = true;
    m_woken = false;
}

void DatabaseCallWait::wake()
{
    m_woken = true;
    QMetaObject::invokeMethod(
        &m_owner,
        [this] {
            if (!m_loop)
                return;
            m_ended = true;
            m_loop->quit();
        },
        Qt::QueuedConnection);
}

bool DatabaseCallWait::abandoned() const
{
    return WaitsAbandoned(m_ctx) || m_endedByQuit;
}

void InstallDatabaseCallWait(PluginContext &ctx, dbaccess::ConnectionPool &pool)
{
    pool.setCallWait([&ctx] { return std::make_unique<DatabaseCallWait>(ctx); });
    // The work the loop runs inside a call's wait is one wait deeper than
    // the call: a patience its caller opened is not its own.
    pool.setWaitDepth([&ctx] { return LoopWaitDepth(ctx); });
}
