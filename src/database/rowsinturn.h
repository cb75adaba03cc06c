#pragma once
// Rows written in turn. A periodic or on/off row is taken at its time, with
// its values, and queued here; its caller (the minute work, a reader)
// returns at once. The queue is written from a turn of the event loop of its
// own, outside every other wait (due work, core/loopwaits.h), one row after
// the other, each statement waiting for the server in a wait that serves
// the loop: the poll, the boards, the timers and the pages go on meanwhile,
// and a row taken while one is out joins the queue behind it. Being the
// outermost wait, the writer holds no other wait behind it; what runs inside
// it returns first. The writer and the pages held behind the database take
// turns: its turn comes before the next held page (RunInTurnWithHeldWork),
// after the saves held in front of it, and between two rows it runs the
// held saves and at most one held page (RunHeldTurnAtSafePoint). So
// while held pages follow one another, each asked while the one before it
// reads, the rows still go in between two of them. A page held behind one
// of the writer's statements goes before its next statement, be it the
// next row's, the kept rows' try or the writer's next pass (row, page,
// row): with two tables slow at once, the page waits for one.
//
// No row waits in memory alone for long. The writer's turn comes only once
// the waits around it have ended: a slow history page, a step of a thinning
// or a table command the server works on up to its bound, or the row out to
// a server that answers just inside the deadline, hold it.
// A row still queued at half the answer deadline, and any row past
// MaxRowsInTurn queued, therefore joins the kept rows (keptrows.h), whose
// journal on the disk holds it from then on: a kill loses at most the rows
// of the last deadline, and none is dropped for the wait. The writer's next
// pass tries the kept rows once, as the rows behind a failed one are.
//
// A row taken while the tables are being changed (compaction, a repair, a
// table command) is queued like any other and written after the change: the
// writer holds it meanwhile, and it reaches the journal at its time like any
// row that waits. A thinning on a server runs in steps, and the writer's
// turn comes between two of them (RunTurnWorkBetweenSteps).
//
// A row the server does not take joins the kept rows, and the rows behind
// it follow it there before the kept rows are tried again: one try of them
// is out at a time, with the last row of the queue, so the order holds and a
// busy server is not asked once per row. A row that was out while rows
// behind it joined the journal goes before them (KeptRow::taken).
//
// A row the server was busy with past the answer deadline (its statement
// cut, its cancel answered) makes its table wait: the table's kept rows,
// and any new row of it, are not tried again before one answer deadline
// has passed since the cut (PauseBusyTable), so the server is not handed
// the same slow work back to back and the pages held meanwhile take their
// turn. Rows of other tables go in meanwhile, on their own or as kept rows
// ordered before the busy table's (keptrows.h); at the pause's end the
// writer's pass tries the busy table's rows again, in order, once.
//
// On SQLite a row is written at once while nothing is queued and no table is
// being changed: its statement waits for nothing but a lock, and that only a
// moment.
//
// A stop writes the queue out where it stands (WriteRowsInTurnNow): the
// waits are abandoned by then, so each row fails at once and is kept in the
// journal, to be written at the next start.

#include "database/databasestate.h"

#include <functional>

struct PluginContext;

// Rows queued in memory at most; past it the oldest join the kept rows.
inline constexpr qsizetype MaxRowsInTurn = 240;

// The next row's place in the order rows are taken (KeptRow::taken).
quint64 TakeRowNumber(PluginContext &ctx);
// Writes the row now (SQLite, nothing queued, no table being changed) or
// queues it; `row` is the row as it is kept should it wait too long.
void WriteRowInTurn(PluginContext &ctx, KeptRow row, std::function<void()> write);
// Rows are queued, one is being written, or kept rows wait for the writer's
// next pass.
bool RowsInTurn(const PluginContext &ctx);
// Rows are queued behind the one being written now.
bool RowsQueuedBehind(const PluginContext &ctx);
// Writes the queued rows now, in order (the stop); those that cannot be
// written now are kept.
void WriteRowsInTurnNow(PluginContext &ctx);
// The tables are no longer being changed: the rows held for the change go
// on (SchemaChange's end).
void ResumeRowsInTurn(PluginContext &ctx);
// A row of `table` was cut at the deadline for a busy server: its rows wait
// one answer deadline from now, and the writer's pass tries them then.
void PauseBusyTable(PluginContext &ctx, const QString &table);
// Rows of `table` wait out such a pause now.
bool TablePaused(const PluginContext &ctx, const QString &table);
// Rows of `table` were cut for a busy server and are not in yet: they go
// after the kept rows of other tables.
bool TableBusy(const PluginContext &ctx, const QString &table);
// The rows of `table` went in: it is busy no longer.
void BusyTableFree(PluginContext &ctx, const QString &table);
// The kept rows are tried at the writer's next pass (rows of other tables
// left behind a cut).
void TryKeptRowsSoon(PluginContext &ctx);
