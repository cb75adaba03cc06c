#include "database/rowsinturn.h"

#include "core/loopwaits.h"
#include "core/plugincontext.h"

#include <QScopeGuard>
#include <QTimer>

namespace {

void writeQueue(PluginContext &ctx)
{
    DatabaseState &d = ctx.database;
    if (d.RowWriterOut)
        return;
    d.RowWriterOut = true;
    const auto done = qScopeGuard([&d] { d.RowWriterOut = false; });
    // The writer holds nothing a rebuild touches: each row carries its own
    // values.
    const SafePointScope allowed(ctx);
    while (!d.RowsWaiting.empty()) {
        const std::function<void()> write = std::move(d.RowsWaiting.front());
        d.RowsWaiting.pop_front();
        // Each write catches and logs its own failures.
        write();
        // Between two rows the writer holds nothing: the work held while
        // the row was out (a page held behind the database, a save) runs
        // now rather than after the whole queue.
        if (!d.RowsWaiting.empty())
            RunHeldWorkAtSafePoint(ctx);
    }
}

void postWriter(PluginContext &ctx)
{
    DatabaseState &d = ctx.database;
    if (d.RowWriterPosted)
        return;
    d.RowWriterPosted = true;
    QTimer::singleShot(0, &ctx.core.HeldWorkOwner, [&ctx] {
        ctx.database.RowWriterPosted = false;
        if (WaitsAbandoned(ctx))
            return; // the stop writes the queue
        RunOnceAfterHeldWork(ctx, QStringLiteral("rows in turn"), [&ctx] { writeQueue(ctx); });
    });
}

} // namespace

void WriteRowInTurn(PluginContext &ctx, std::function<void()> write)
{
    DatabaseState &d = ctx.database;
    if (!ctx.settings.UseSQL && d.RowsWaiting.empty() && !d.RowWriterOut) {
        write();
        return;
    }
    d.RowsWaiting.push_back(std::move(write));
    if (!d.RowWriterOut)
        postWriter(ctx);
}

bool RowsInTurn(const PluginContext &ctx)
{
    return ctx.database.RowWriterOut || !ctx.database.RowsWaiting.empty();
}

bool RowsQueuedBehind(const PluginContext &ctx)
{
    return !ctx.database.RowsWaiting.empty();
}

void WriteRowsInTurnNow(PluginContext &ctx)
{
    writeQueue(ctx);
}
