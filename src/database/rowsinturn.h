#pragma once
// Rows written in turn. A periodic or on/off row for a server database is
// taken at its time, with its values, and queued here; its caller (the
// minute work, a reader) returns at once. The queue is written from a turn
// of the event loop of its own, outside every other wait (due work,
// core/loopwaits.h), one row after the other, each statement waiting for
// the server in a wait that serves the loop: the poll, the boards, the
// timers and the pages go on meanwhile, and a row taken while one is out
// joins the queue behind it. Being the outermost wait, the writer holds no
// other wait behind it; what runs inside it returns first. Between two rows
// it runs the work held meanwhile (a page held behind the database).
//
// A row the server does not take joins the kept rows (keptrows.h), and the
// rows behind it follow it there before the kept rows are tried again: one
// try of them is out at a time, with the last row of the queue, so the
// order holds and a busy server is not asked once per row.
//
// On SQLite a row is written at once: its statement waits for nothing but a
// lock, and that only a moment.
//
// A stop writes the queue out where it stands (WriteRowsInTurnNow): the
// waits are abandoned by then, so each row fails at once and is kept in the
// journal, to be written at the next start.

#include <functional>

struct PluginContext;

// Writes the row now (SQLite, nothing queued) or queues it.
void WriteRowInTurn(PluginContext &ctx, std::function<void()> write);
// Rows are queued or one is being written.
bool RowsInTurn(const PluginContext &ctx);
// Rows are queued behind the one being written now.
bool RowsQueuedBehind(const PluginContext &ctx);
// Writes the queued rows now, in order (the stop).
void WriteRowsInTurnNow(PluginContext &ctx);
