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
// reads, the rows still go in between two of them.
//
// No row waits in memory alone for long. The writer's turn comes only once
// the waits around it have ended: a slow history page, a thinning or a
// table command the server works on for minutes, or the row out to a server
// that answers just inside the deadline, hold it.
// A row still queued at half the answer deadline, and any row past
// MaxRowsInTurn queued, therefore joins the kept rows (keptrows.h), whose
// journal on the disk holds it from then on: a kill loses at most the rows
// of the last deadline, and none is dropped for the wait. The writer's next
// pass tries the kept rows once, as the rows behind a failed one are.
//
// A row taken while the tables are being changed (record thinning,
// compaction, a repair, a table command) is queued like any other and
// written after the change: the writer holds it meanwhile, and it reaches
// the journal at its time like any row that waits.
//
// A row the server does not take joins the kept rows, and the rows behind
// it follow it there before the kept rows are tried again: one try of them
// is out at a time, with the last row of the queue, so the order holds and a
// busy server is not asked once per row. A row that was out while rows
// behind it joined the journal goes before them (KeptRow::taken).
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
