// Waits that serve the event loop, and the work held until they return.
#include "core/loopwaits.h"

#include "core/logging.h"
#include "core/plugincontext.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

namespace {

void runHeldWork(PluginContext &ctx)
{
    CoreState &core = ctx.core;
    core.HeldWorkPosted = false;
    // A wait that started before this turn came (the poll's next call)
    // keeps the work held: its end posts the run again.
    while (core.LoopWaits.empty() && !core.HeldWork.empty()) {
        const std::function<void()> work = std::move(core.HeldWork.front());
        core.HeldWork.pop_front();
        try {
            work();
        } catch (const std::exception &e) {
            LogMessage(ctx, kLogSource, QStringLiteral("Held work:"), e);
        }
    }
}

void postHeldWork(PluginContext &ctx)
{
    CoreState &core = ctx.core;
    if (core.HeldWorkPosted || core.HeldWork.empty())
        return;
    core.HeldWorkPosted = true;
    QTimer::singleShot(0, &core.HeldWorkOwner, [&ctx] { runHeldWork(ctx); });
}

} // namespace

LoopWait::LoopWait(PluginContext &ctx, Cancel cancel) : m_ctx(ctx), m_cancel(std::move(cancel))
{
    m_ctx.core.LoopWaits.push_back(this);
}

LoopWait::~LoopWait()
{
    std::vector<LoopWait *> &waits = m_ctx.core.LoopWaits;
    waits.erase(std::remove(waits.begin(), waits.end(), this), waits.end());
    if (waits.empty())
        postHeldWork(m_ctx);
}

void LoopWait::cancel() const
{
    if (m_cancel)
        m_cancel();
}

bool InsideLoopWait(const PluginContext &ctx)
{
    return !ctx.core.LoopWaits.empty();
}

void RunOutsideWaits(PluginContext &ctx, std::function<void()> work)
{
    if (!InsideLoopWait(ctx)) {
        work();
        return;
    }
    ctx.core.HeldWork.push_back(std::move(work));
}

void YieldToEventLoop(PluginContext &ctx)
{
    if (WaitsAbandoned(ctx))
        return;
    const LoopWait counted(ctx, {});
    QCoreApplication::processEvents();
}

void AbandonWaits(PluginContext &ctx)
{
    ctx.core.WaitsAbandoned = true;
    // A cancel may end its wait at once and so leave the list.
    const std::vector<LoopWait *> running = ctx.core.LoopWaits;
    for (const LoopWait *w : running) {
        if (std::find(ctx.core.LoopWaits.begin(), ctx.core.LoopWaits.end(), w) != ctx.core.LoopWaits.end())
            w->cancel();
    }
}

bool WaitsAbandoned(const PluginContext &ctx)
{
    return ctx.core.WaitsAbandoned;
}
