// Waits that serve the event loop, and the work held until they return.
#include "core/loopwaits.h"

#include "core/logging.h"
#include "core/plugincontext.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

// Work that rebuilds runs counted in: the shared steps it marks are due
// after it, and a safe point inside it runs nothing.
class RebuildDepth
{
public:
    explicit RebuildDepth(PluginContext &ctx) : m_ctx(ctx) { ++m_ctx.core.HeldWorkDepth; }
    ~RebuildDepth() { --m_ctx.core.HeldWorkDepth; }
    RebuildDepth(const RebuildDepth &) = delete;
    RebuildDepth &operator=(const RebuildDepth &) = delete;

private:
    PluginContext &m_ctx;
};

void runLogged(PluginContext &ctx, const std::function<void()> &work, const QString &what)
{
    try {
        work();
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, what, e);
    }
}

// Runs the first held item; true when it was one that takes turns.
bool runOneHeld(PluginContext &ctx)
{
    CoreState &core = ctx.core;
    CoreState::HeldItem item = std::move(core.HeldWork.front());
    core.HeldWork.pop_front();
    const RebuildDepth counted(ctx);
    runLogged(ctx, item.work, QStringLiteral("Held work:"));
    return item.takesTurns;
}

// The work in turn goes before the next held item only when that item
// takes turns (a page held behind the database): the saves held in front of
// it run first, as they did before the writer took turns. The writer's turn
// holds a database wait of its own, in which a slow bus's next poll may
// start with its safe points closed, so a save behind it would wait for
// the rows and for that poll too.
bool turnComesFirst(const CoreState &core)
{
    return !core.TurnWork.empty() && (core.HeldWork.empty() || core.HeldWork.front().takesTurns);
}

void holdWork(PluginContext &ctx, std::function<void()> work, bool takesTurns)
{
    ctx.core.HeldWork.push_back({std::move(work), takesTurns});
}

void postHeldWork(PluginContext &ctx);

using KeyedWork = std::vector<std::pair<QString, std::function<void()>>>;

void runFirstDue(PluginContext &ctx, KeyedWork &due)
{
    const std::function<void()> work = std::move(due.front().second);
    due.erase(due.begin());
    // This runner holds nothing: a poll the due work runs may serve the
    // saves that come meanwhile between its devices.
    const SafePointScope allowed(ctx);
    runLogged(ctx, work, QStringLiteral("Due work:"));
}

void markDue(KeyedWork &due, const QString &key, std::function<void()> work)
{
    const auto it = std::find_if(due.begin(), due.end(), [&key](const auto &d) { return d.first == key; });
    if (it != due.end())
        it->second = std::move(work);
    else
        due.emplace_back(key, std::move(work));
}

void runHeldWork(PluginContext &ctx)
{
    CoreState &core = ctx.core;
    core.HeldWorkPosted = false;
    // A wait that started before this turn came (the poll's next call)
    // keeps the work held: its end, or the poll's next safe point, runs it.
    while (core.LoopWaits.empty() && core.HeldWorkDepth == 0) {
        if (core.WaitsAbandoned) {
            core.TurnWork.clear();
            core.DueWork.clear();
        }
        // Its turn comes before the next held page, after the saves.
        if (turnComesFirst(core)) {
            runFirstDue(ctx, core.TurnWork);
            continue;
        }
        if (!core.HeldWork.empty()) {
            runOneHeld(ctx);
            continue;
        }
        if (core.DueWork.empty())
            break;
        runFirstDue(ctx, core.DueWork);
    }
}

void postHeldWork(PluginContext &ctx)
{
    CoreState &core = ctx.core;
    if (core.HeldWorkPosted || (core.HeldWork.empty() && core.DueWork.empty() && core.TurnWork.empty()))
        return;
    core.HeldWorkPosted = true;
    QTimer::singleShot(0, &core.HeldWorkOwner, [&ctx] { runHeldWork(ctx); });
}

} // namespace

LoopWait::LoopWait(PluginContext &ctx, Cancel cancel)
    : m_ctx(ctx), m_cancel(std::move(cancel)), m_seenBefore(ctx.core.DatabaseOutage.seen)
{
    m_ctx.core.LoopWaits.push_back(this);
}

LoopWait::~LoopWait()
{
    // A call's own failure is noted by its caller once the wait has
    // returned, never inside it.
    m_ctx.core.DatabaseOutage.seen = m_seenBefore;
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

int LoopWaitDepth(const PluginContext &ctx)
{
    return int(ctx.core.LoopWaits.size());
}

namespace {

void runOutsideWaits(PluginContext &ctx, std::function<void()> work, bool takesTurns)
{
    if (!InsideLoopWait(ctx)) {
        {
            const RebuildDepth counted(ctx);
            work();
        }
        postHeldWork(ctx);
        return;
    }
    holdWork(ctx, std::move(work), takesTurns);
}

} // namespace

void RunOutsideWaits(PluginContext &ctx, std::function<void()> work)
{
    runOutsideWaits(ctx, std::move(work), false);
}

bool HoldRequest(PluginContext &ctx, std::function<void()> serve, HeldRequest kind)
{
    CoreState &core = ctx.core;
    if (core.HeldRequests >= kMaxHeldRequests)
        return false;
    ++core.HeldRequests;
    runOutsideWaits(ctx, [&ctx, serve = std::move(serve)] {
        --ctx.core.HeldRequests;
        serve();
    }, kind == HeldRequest::HistoryRead);
    return true;
}

void RunOnceAfterHeldWork(PluginContext &ctx, const QString &key, std::function<void()> work)
{
    CoreState &core = ctx.core;
    if (core.HeldWorkDepth == 0 && core.LoopWaits.empty()) {
        work();
        return;
    }
    markDue(core.DueWork, key, std::move(work));
    postHeldWork(ctx);
}

void RunInTurnWithHeldWork(PluginContext &ctx, const QString &key, std::function<void()> work)
{
    CoreState &core = ctx.core;
    if (core.WaitsAbandoned)
        return;
    if (core.HeldWorkDepth == 0 && core.LoopWaits.empty()) {
        work();
        return;
    }
    markDue(core.TurnWork, key, std::move(work));
    postHeldWork(ctx);
}

bool HistoryPageHeld(const PluginContext &ctx)
{
    const auto &held = ctx.core.HeldWork;
    return std::any_of(held.cbegin(), held.cend(), [](const CoreState::HeldItem &item) { return item.takesTurns; });
}

bool RunTurnWorkBetweenSteps(PluginContext &ctx)
{
    CoreState &core = ctx.core;
    bool ran = false;
    while (core.LoopWaits.empty() && !core.WaitsAbandoned && !core.TurnWork.empty()) {
        // Counted in as held work: the work around it is one, and no held
        // item runs inside it.
        const RebuildDepth counted(ctx);
        runFirstDue(ctx, core.TurnWork);
        ran = true;
    }
    return ran;
}

TickWaitsScope::TickWaitsScope(PluginContext &ctx)
    : m_ctx(ctx), m_before(std::exchange(ctx.core.TickWaitsAtDepth, ctx.core.HeldWorkDepth))
{
}

TickWaitsScope::~TickWaitsScope()
{
    CoreState &core = m_ctx.core;
    core.TickWaitsAtDepth = m_before;
    if (m_before >= 0 || !core.WaitingTick)
        return;
    // Posted behind the held work the work's last wait posted: the saves
    // held meanwhile go first.
    QTimer::singleShot(0, &core.HeldWorkOwner, std::exchange(core.WaitingTick, {}));
}

bool TickWaitsForOutermostWork(PluginContext &ctx, std::function<void()> tick)
{
    CoreState &core = ctx.core;
    // Not inside held work the pass runs between two of its statements (a
    // page held behind the database): that work's waits are not the pass's.
    if (core.TickWaitsAtDepth != core.HeldWorkDepth || core.LoopWaits.empty() || core.WaitsAbandoned)
        return false;
    core.WaitingTick = std::move(tick);
    return true;
}

SafePointScope::SafePointScope(PluginContext &ctx) : m_ctx(ctx)
{
    ++m_ctx.core.SafePoints;
}

SafePointScope::~SafePointScope()
{
    --m_ctx.core.SafePoints;
}

namespace {

// oneTurn: up to and with the first held item that takes turns.
bool runHeldAtSafePoint(PluginContext &ctx, bool oneTurn)
{
    CoreState &core = ctx.core;
    bool ran = false;
    bool turnTaken = false;
    while (core.SafePoints > 0 && core.LoopWaits.empty() && core.HeldWorkDepth == 0 && !core.WaitsAbandoned
           && !core.HeldWork.empty() && !(oneTurn && turnTaken)) {
        turnTaken = runOneHeld(ctx);
        ran = true;
    }
    return ran;
}

} // namespace

bool RunHeldWorkAtSafePoint(PluginContext &ctx)
{
    return runHeldAtSafePoint(ctx, false);
}

bool RunHeldTurnAtSafePoint(PluginContext &ctx)
{
    return runHeldAtSafePoint(ctx, true);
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
