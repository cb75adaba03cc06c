#include "database/rowsinturn.h"

#include "core/loopwaits.h"
#include "core/plugincontext.h"
#include "database/keptrows.h"
#include "platform/database/connectionpool.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>

namespace {

qint64 monotonicMs()
{
    return QDeadlineTimer::current().deadline();
}

qint64 answerDeadlineMs(const PluginContext &ctx)
{
    int deadline = ctx.database.Connections ? ctx.database.Connections->answerDeadline() : 0;
    if (deadline <= 0)
        deadline = dbaccess::ConnectionSpec{}.answerDeadlineMs;
    return std::max(1, deadline);
}

// A queued row joins the journal at half the answer deadline: the timer
// that moves it may come late on a busy loop, and it is still there within
// the deadline.
qint64 journalAfterMs(const PluginContext &ctx)
{
    return std::max<qint64>(1, answerDeadlineMs(ctx) / 2);
}

QString tableKey(const QString &table)
{
    return table.toLower();
}

void postWriter(PluginContext &ctx);

// The rows queued since the journal's time, and those past the bound, join
// the kept rows (and their journal), the oldest first.
void keepLateRows(PluginContext &ctx, bool all)
{
    DatabaseState &d = ctx.database;
    const qint64 due = monotonicMs() - journalAfterMs(ctx);
    bool moved = false;
    while (!d.RowsWaiting.empty()
           && (all || d.RowsWaiting.front().takenMs <= due || qsizetype(d.RowsWaiting.size()) > MaxRowsInTurn)) {
        KeptRow row = std::move(d.RowsWaiting.front().row);
        d.RowsWaiting.pop_front();
        KeepRow(ctx, std::move(row));
        moved = true;
    }
    if (!moved)
        return;
    d.KeptRowsDue = true;
    if (!d.RowWriterOut)
        postWriter(ctx);
}

void armDeadline(PluginContext &ctx)
{
    DatabaseState &d = ctx.database;
    if (d.RowDeadlineArmed || d.RowsWaiting.empty())
        return;
    d.RowDeadlineArmed = true;
    const qint64 in = std::max<qint64>(0, d.RowsWaiting.front().takenMs + journalAfterMs(ctx) - monotonicMs());
    QTimer::singleShot(int(std::min<qint64>(in, 3600000)), &ctx.core.HeldWorkOwner, [&ctx] {
        ctx.database.RowDeadlineArmed = false;
        keepLateRows(ctx, false);
        armDeadline(ctx);
    });
}

void writeQueue(PluginContext &ctx)
{
    DatabaseState &d = ctx.database;
    if (d.RowWriterOut)
        return;
    d.RowWriterOut = true;
    const auto done = qScopeGuard([&d] { d.RowWriterOut = false; });
    const quint64 triesBefore = d.Kept.tries;
    const quint64 askedBefore = d.KeptRowsAsked;
    // The writer holds nothing a rebuild touches: each row carries its own
    // values.
    const SafePointScope allowed(ctx);
    // Its statements' waits let in no poll of the bus: the pass ends first.
    const TickWaitsScope pollsAfter(ctx);
    // While the tables are being changed the rows wait (the change's end
    // calls the writer again).
    // A page held behind one of the writer's statements goes before its
    // next (row, page, row): the loop's turns in the writer's database
    // waits since the last held turn tell whether one was out.
    quint64 turnedAt = ctx.core.DatabaseWaitsTurned;
    const auto heldTurn = [&ctx, &turnedAt] {
        const bool ran = RunHeldTurnAtSafePoint(ctx);
        turnedAt = ctx.core.DatabaseWaitsTurned;
        return ran;
    };
    const auto pageBehindStatement = [&ctx, &turnedAt] {
        return ctx.core.DatabaseWaitsTurned != turnedAt && HistoryPageHeld(ctx);
    };
    for (;;) {
        while (!d.RowsWaiting.empty() && !d.tablesAreBeingChanged()) {
            const std::function<void()> write = std::move(d.RowsWaiting.front().write);
            d.RowsWaiting.pop_front();
            // Each write catches and logs its own failures.
            write();
            // Between two rows the writer holds nothing: the work held
            // while the row was out (a page held behind the database, a
            // save) takes its turn now rather than after the whole queue:
            // the held saves and at most one held page between two rows, as
            // the writer takes its turn between two held pages. Rows that
            // join the kept rows make no statement of their own (the kept
            // rows go with the last of them), so no held item waits for
            // them, unless a page is held behind a statement of this pass.
            if (!d.RowsWaiting.empty() && (!RowsKept(ctx) || pageBehindStatement()))
                heldTurn();
        }
        // Such a page goes before the kept rows' statement below and
        // before the writer's next pass, so with two tables slow at once it
        // waits for one row statement, not two. Rows taken meanwhile are
        // written next; rows that joined the kept rows during the page get
        // a pass of their own (this one may have tried them already).
        if (!pageBehindStatement() || d.tablesAreBeingChanged() || !heldTurn())
            break;
        if (d.RowsWaiting.empty()) {
            if (d.KeptRowsDue && !d.tablesAreBeingChanged())
                postWriter(ctx);
            return;
        }
    }
    // Rows that joined the journal while they waited: tried once, unless a
    // row of this pass tried them already (a server away is not asked
    // again at once; the next row tries). Asked again meanwhile (a busy
    // table's pause ended, or its cut left rows of other tables), they get
    // a pass of their own, so the work held meanwhile is not held behind a
    // second statement of this one.
    if (!d.KeptRowsDue || !d.RowsWaiting.empty() || d.tablesAreBeingChanged())
        return;
    if (d.Kept.tries == triesBefore) {
        d.KeptRowsDue = false;
        WriteKeptRows(ctx);
    } else if (d.KeptRowsAsked != askedBefore && RowsKept(ctx)) {
        postWriter(ctx);
    } else {
        d.KeptRowsDue = false;
    }
}

// The writer's turn, once it is due: it gives way to the waits (inside them
// it is due) and takes turns with the held work: it runs before the next
// held item, so pages held one behind the other never keep it waiting for
// more than one of them.
void takeTurn(PluginContext &ctx)
{
    DatabaseState &d = ctx.database;
    d.RowWriterPosted = false;
    d.RowWriterTimer.stop();
    if (WaitsAbandoned(ctx))
        return; // the stop writes the queue
    RunInTurnWithHeldWork(ctx, QStringLiteral("rows in turn"), [&ctx] { writeQueue(ctx); });
}

// The turn comes between two passes of the loop, with no wait open: the
// dispatcher says "awake" after each pass that slept (glib) or before each
// pass (Unix), and a row is taken inside a pass (the minute timer, a board,
// a reader), so the turn costs no event and no wake of the loop's own
// thread. A zero timer covers a row taken outside any pass (the start, a
// test) and a loop that passes without that word: it fires before the loop
// sleeps. Inside a wait the word is passed over, and the timer's turn
// becomes due work there.
void postWriter(PluginContext &ctx)
{
    DatabaseState &d = ctx.database;
    if (d.RowWriterPosted)
        return;
    d.RowWriterPosted = true;
    if (!d.RowTurnHooked) {
        d.RowWriterTimer.setSingleShot(true);
        d.RowWriterTimer.setInterval(0);
        QObject::connect(&d.RowWriterTimer, &QTimer::timeout, [&ctx] { takeTurn(ctx); });
        if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance()) {
            QObject::connect(loop, &QAbstractEventDispatcher::awake, &d.RowWriterTimer, [&ctx] {
                const CoreState &core = ctx.core;
                if (ctx.database.RowWriterPosted && core.LoopWaits.empty() && core.HeldWorkDepth == 0)
                    takeTurn(ctx);
            });
        }
        d.RowTurnHooked = true;
    }
    d.RowWriterTimer.start();
}

// The writer's pass at the end of the nearest pause of a busy table; a
// timer, so it comes whatever else the loop does, and is due work inside a
// wait like the writer's other turns.
void armBusyRetry(PluginContext &ctx)
{
    DatabaseState &d = ctx.database;
    if (d.BusyRetryArmed)
        return;
    const qint64 now = monotonicMs();
    qint64 next = -1;
    for (auto it = d.BusyTables.cbegin(); it != d.BusyTables.cend(); ++it)
        if (it.value() > now && (next < 0 || it.value() < next))
            next = it.value();
    if (next < 0)
        return;
    d.BusyRetryArmed = true;
    QTimer::singleShot(int(std::min<qint64>(next - now, 3600000)), Qt::PreciseTimer, &ctx.core.HeldWorkOwner,
                       [&ctx] {
                           ctx.database.BusyRetryArmed = false;
                           TryKeptRowsSoon(ctx);
                           armBusyRetry(ctx);
                       });
}

} // namespace

void PauseBusyTable(PluginContext &ctx, const QString &table)
{
    ctx.database.BusyTables.insert(tableKey(table), monotonicMs() + answerDeadlineMs(ctx));
    armBusyRetry(ctx);
}

bool TablePaused(const PluginContext &ctx, const QString &table)
{
    const auto it = ctx.database.BusyTables.constFind(tableKey(table));
    return it != ctx.database.BusyTables.cend() && it.value() > monotonicMs();
}

bool TableBusy(const PluginContext &ctx, const QString &table)
{
    return !ctx.database.BusyTables.isEmpty() && ctx.database.BusyTables.contains(tableKey(table));
}

void BusyTableFree(PluginContext &ctx, const QString &table)
{
    if (!ctx.database.BusyTables.isEmpty())
        ctx.database.BusyTables.remove(tableKey(table));
}

void TryKeptRowsSoon(PluginContext &ctx)
{
    DatabaseState &d = ctx.database;
    if (!RowsKept(ctx))
        return;
    ++d.KeptRowsAsked;
    d.KeptRowsDue = true;
    if (!d.RowWriterOut)
        postWriter(ctx);
}

quint64 TakeRowNumber(PluginContext &ctx)
{
    return ++ctx.database.RowsTaken;
}

void WriteRowInTurn(PluginContext &ctx, KeptRow row, std::function<void()> write)
{
    DatabaseState &d = ctx.database;
    if (!ctx.settings.UseSQL && d.RowsWaiting.empty() && !d.RowWriterOut && !d.tablesAreBeingChanged()) {
        write();
        return;
    }
    d.RowsWaiting.push_back(RowInTurn{std::move(row), std::move(write), monotonicMs()});
    if (qsizetype(d.RowsWaiting.size()) > MaxRowsInTurn)
        keepLateRows(ctx, false);
    armDeadline(ctx);
    if (!d.RowWriterOut)
        postWriter(ctx);
}

bool RowsInTurn(const PluginContext &ctx)
{
    const DatabaseState &d = ctx.database;
    return d.RowWriterOut || !d.RowsWaiting.empty()
           || (d.KeptRowsDue && !d.tablesAreBeingChanged() && !WaitsAbandoned(ctx));
}

bool RowsQueuedBehind(const PluginContext &ctx)
{
    return !ctx.database.RowsWaiting.empty();
}

void WriteRowsInTurnNow(PluginContext &ctx)
{
    writeQueue(ctx);
    // Held for a change the stop came in: kept, for the next start.
    keepLateRows(ctx, true);
    ctx.database.KeptRowsDue = false;
}

void ResumeRowsInTurn(PluginContext &ctx)
{
    const DatabaseState &d = ctx.database;
    if (!d.tablesAreBeingChanged() && (!d.RowsWaiting.empty() || d.KeptRowsDue) && !d.RowWriterOut)
        postWriter(ctx);
}
