#pragma once
// One log line per database outage. A database that does not answer (a lock
// held by another connection past a statement's short wait, a server that
// is away or restarting, a connection that broke) fails every statement
// until it answers again: the first failure logs one line with its reason,
// the ones after it are only counted (pages read on every request, and a
// line each would fill the log), and the writer that gets its rows in again
// logs one line with the rows it wrote and how long they waited.
//
// LogMessage routes a pending error of that kind here, so every caller's
// handler obeys it; the writers of rows call it directly.

#include <QString>
#include <QtGlobal>
#include <exception>

struct PluginContext;

// True when `error` says the database did not answer (dbaccess::isUnavailable
// for the configured provider); it is then noted: the first of an outage
// logs "Database not answering: ..." naming `where`, later ones are counted.
// False for any other error, which the caller reports as usual. A server
// asked for the first time that has not answered yet
// (dbaccess::awaitsFirstAnswer) is counted, but starts no outage: its line
// comes if the server still has not answered after its grace (one line says
// rows are kept meanwhile). A server that answers but is busy
// (dbaccess::isBusy) starts no outage either: one "Database busy: ..."
// line, then counted, until rows go in again. A connection that could not
// be made because a thread or process of ours could not start
// (dbaccess::isThreadNotStarted) is an outage whose line says the database
// was not reached.
bool NoteDatabaseUnavailable(PluginContext &ctx, const QString &where, const std::exception &error);

// The same for a row's statement that failed (the periodic and on/off rows,
// the kept rows): a busy server it met is a spell of the rows ("...; rows
// that cannot wait are kept ..." when they begin it), ended by the kept
// rows going in, also where reads or other work began it. A spell only
// reads or other work met says nothing of rows, and rows that went in after
// waiting for their turn do not end it.
bool NoteRowsNotWritten(PluginContext &ctx, const QString &where, const std::exception &error);

// True when `error` says the server has no database of the name asked for
// (dbaccess::isMissingDatabase): a setting names the wrong database, and
// neither waiting nor keeping rows helps. It is then noted: the first
// failure for that database in the run logs one line naming it, the server
// and the setting of the Database setup page that names it; later ones are
// counted (DatabaseOutageState::missingSeen, which pages compare to say the
// database is missing). False for any other error.
bool NoteDatabaseMissing(PluginContext &ctx, const std::exception &error);

// A configured name no PostgreSQL database can have (it fails
// dbaccess::Dialect::isValidIdentifier), met where a database of that name
// would be made: nothing can make it, so the steps that need it are
// skipped. Told as a missing database is (the same line, once per name and
// run, whichever comes first), the line saying too that the name cannot be
// made and what a name there may hold.
void NoteDatabaseNameRefused(PluginContext &ctx, const QString &name);

// The same for a database the server does not have and refused to make for
// the role the service signs in with (no CREATEDB): the line says it cannot
// be made there for that, with no driver text.
void NoteDatabaseNotCreatable(PluginContext &ctx, const QString &name);

// The line a page shows after a read met a missing database (the one
// noted last): which database, on which server, and where to name
// another. Plain text.
QString MissingDatabaseText(const PluginContext &ctx);

// Work the user started and watches failed on the database: the failure is
// noted as above, and its own line always says why (text, then the error),
// as the page or window that tells the user refers to the log.
void LogDatabaseWorkFailed(PluginContext &ctx, const QString &text, const std::exception &error);

// Rows went in again: when an outage was on, logs "Database answers again:
// <rows> rows written that waited <seconds> s" (or, with no row kept, how
// long it lasted) and the count of failures, and ends it. A busy spell
// that rows met ends only with kept rows written (rowsWritten > 0: the rows
// that met it are among them), "Database free again: <rows> rows written
// that waited <seconds> s"; a new row written meanwhile (rowsWritten 0,
// another table) leaves it on. A spell no row met is not the rows': rows
// going in (kept only while they waited for their turn) leave it to the
// reads.
void NoteDatabaseAnswers(PluginContext &ctx, qsizetype rowsWritten, qint64 waitedSeconds);

// A page's reads all went through while no row waits: a busy spell (begun
// by a read, or by work the user started) ends with "Database free again:
// the reads of <where> went through".
void NoteDatabaseReadsAnswered(PluginContext &ctx, const QString &where);

// An outage is on (its first failure logged, no answer since).
bool DatabaseOutageOn(const PluginContext &ctx);
