#pragma once
// Rows kept while the sensor database does not answer. A periodic or on/off
// row that meets a lock held by another connection, a server that is away
// or a connection that broke is kept here with its own sample time, instead
// of being lost, and written once the database answers again: oldest first,
// before any newer row, in transactions of a few hundred rows. Every row
// written while rows are kept joins the end and goes in with them, so the
// tables get the rows in the order they were sampled.
//
// The rows are kept in memory, at most MaxKeptRows (a day of minute rows
// and as many on/off rows); past that the oldest go, and one line says how
// many when the rest are written. A single row whose own statement may have
// gone in before its answer was lost is written only when it is not found
// stored.
//
// Each kept row is also appended to a journal in the data folder
// (database/keptjournal.h), flushed to the disk as it is kept, so a kill,
// a power cut or a stop during the outage loses none: the next start reads
// it back before any new row is written. Every row goes in exactly once:
// each transaction of kept rows is marked in the journal just before its
// commit, with the count that tells whether it went in (KeptBatch), so the
// rows that may have been in flight when a run ended, and only those, are
// settled by that count; rows are never judged by their likeness to stored
// ones (a switch changes several times a second, a clock repeats minutes).
// The journal is removed once its rows are in.

#include "database/databasestate.h"

#include <QString>
#include <exception>

struct PluginContext;

inline constexpr qsizetype MaxKeptRows = 2880;

// Keeps a row at the end; the oldest goes when the bound is reached.
void KeepRow(PluginContext &ctx, KeptRow row);

// Writes the kept rows, oldest first. True when none is left; false when
// the database still does not answer (noted once per outage), while the
// tables are being changed, or while another write of them runs. The rows
// of a table a busy server held go after those of other tables (each
// table's own rows keep their order), and wait out the table's pause
// while those go in; one cut for a busy server makes its table wait, and
// the rows of other tables are tried at the writer's next pass. A kept row
// the database refuses for another reason is handled as a new row of its
// kind would be (the sensor table repaired and the row tried once more; an
// on/off row logged and dropped). Never raises.
bool WriteKeptRows(PluginContext &ctx);

// The service stops: a last try, and a line for the rows it could not write
// (they wait in the journal for the next start) and those the bound dropped.
void WriteKeptRowsAtStop(PluginContext &ctx);

// Start-up, before any row is written: the rows of the journal an earlier
// run left become the kept rows (the oldest past the bound counted as
// dropped). A damaged line is kept aside in a file named by one line, the
// other rows loaded; a file that is not a journal is set aside with one
// line; a torn last line is left out with one line. Never raises.
void LoadKeptRowJournal(PluginContext &ctx);

// The journal's file name in the data folder, and its path.
inline const QString KeptRowJournalName = QStringLiteral("VorlantaKeptRows.journal");
QString KeptRowJournalPath(PluginContext &ctx);

// Rows are waiting: a new row joins them instead of going in first.
bool RowsKept(const PluginContext &ctx);

// A new row of `table` joins the kept rows rather than going in on its
// own: rows are kept, and the database does not answer, or some of them
// are of that table or of a table no busy server holds. While only the rows
// of busy tables wait out their pause (rowsinturn.h, PauseBusyTable), the
// rows of other tables go in as if none were kept.
bool RowsKeptBefore(const PluginContext &ctx, const QString &table);

// A row's statement failed because the server was busy with what it
// needed on its table (cut at the deadline, another client's lock), on a
// server: its table waits out a pause (PauseBusyTable). Not for a server
// that refused a connection for having too many: that is the server's,
// not a table's.
bool TableWasBusy(const PluginContext &ctx, const std::exception &error);
