#pragma once
// Database logging state that the rest of the plug-in reads or primes. The
// logging reaches its neighbours through ctx.services (weather: site
// averaging and upload; control: expressions and triggers; settings: the
// reload after the environment made devices).

#include "platform/database/databasefile.h"
#include "core/fieldholder.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace dbaccess {
class Session;
class PreparedInsert;
class ConnectionPool;
}

// The periodic row's statement for one configured set of columns (sensor
// database, table, fields): the stored spellings of table and columns, and
// an INSERT prepared once on a connection kept for it, so a row costs no
// catalog look-up, connection or parse. Forgotten (connection closed) when
// an insert fails, so a table changed meanwhile is looked up and repaired
// afresh, and before any work that replaces the database file
// (ReleasePeriodicRow).
struct PeriodicRowShape
{
    QString key;
    QString table;
    QStringList columns;
    std::shared_ptr<dbaccess::Session> session;
    std::shared_ptr<dbaccess::PreparedInsert> insert;
};

// Which entries of the sensor table give the periodic row a column, worked
// out for one state of the table's fields, codes and types, of the field
// holders and of the date field,
// and again only once one of them changes (the lists are kept as copies
// that share the table's, so the look costs nothing while they do). Fields
// refused as names are logged with every row, as when each row worked
// them out.
struct PeriodicRowColumns
{
    QStringList fields;
    QStringList codes;
    QList<qint16> types;
    QHash<QString, FieldHolder> holders;
    QString dateField;
    bool made = false;
    QList<int> entries;
    QStringList refused;
};

// A row the database did not take because it did not answer (locked, server
// away, connection lost), kept with its own sample time until it can be
// written (database/keptrows.h).
struct KeptRow
{
    enum class Kind { Periodic, Discrete };
    Kind kind = Kind::Periodic;
    QDateTime sampled;
    // Table and columns as configured; the stored spellings are looked up
    // when the row is written.
    QString table;
    QStringList columns;
    QVariantList values;
    // The failure that kept it may have come after the database took it (a
    // server's answer lost under this single row's own statement): written
    // only when not found stored.
    bool mayHaveLanded = false;
    // One of the rows of the transaction whose commit may or may not have
    // gone in (KeptRows::inFlight says how to tell).
    bool inFlight = false;
    // The row's place in the order rows were taken in this run (0: read
    // from the journal of an earlier one). A row that was out to the server
    // while later ones joined the journal goes before them when it is kept.
    quint64 taken = 0;
};

// How to tell whether a transaction of kept rows went in, when its commit
// was never confirmed (its answer lost, or the run killed before the
// journal followed): once it is in, `table` holds at least `expected` rows
// whose `column` equals `key` (the count read inside the transaction after
// its inserts). A transaction goes in whole or not at all, so one count
// tells for all its rows, and no row is judged by its likeness to another.
struct KeptBatch
{
    QString table;
    QString column;
    QVariant key;
    qint64 expected = 0;
};

struct KeptRows
{
    // Oldest first; written in this order.
    QList<KeptRow> rows;
    // Dropped, the oldest first, since the bound was reached; reported once
    // when the rows go in.
    qint64 dropped = 0;
    // Written since the first of them was kept, and that row's sample time:
    // the figures of the line that says the database answers again.
    qint64 written = 0;
    QDateTime waitingSince;
    // A write of the kept rows is running (a repair inside it may yield):
    // rows that arrive meanwhile join the end and wait for it.
    bool writing = false;
    // The journal on disk (database/keptjournal.h): its row lines, and
    // whether it lacks rows because a write of it failed (it is then written
    // whole, never appended to, until that works again).
    qint64 journalLines = 0;
    bool journalBehind = false;
    // The mark before a commit of kept rows could not be written (a full
    // disk): no commit went ahead, the rows stay kept (said once).
    bool markRefused = false;
    // Rows taken off the front by writes (written, found stored, refused):
    // a write that took some leaves a shorter journal behind.
    qint64 takenOff = 0;
    // Rows read from the journal of an earlier run, not yet reported as
    // written, and kept rows found stored already (left out) meanwhile.
    qint64 earlierRun = 0;
    qint64 foundStored = 0;
    // The rows flagged inFlight: settled (taken off, or written) before any
    // other row is written.
    std::optional<KeptBatch> inFlight;
    // Called after each commit of kept rows, before the journal follows it
    // (tests: a kill at that moment).
    std::function<void()> committed;
    // Writes of the kept rows tried (WriteKeptRows past its guards): the
    // row writer tries them once per pass, not once more after a row did.
    quint64 tries = 0;
};

// A row taken for a server, waiting for its turn (database/rowsinturn.h):
// the row as it is kept should it wait too long, and its write.
struct RowInTurn
{
    KeptRow row;
    std::function<void()> write;
    // When it was taken, in ms of the monotonic clock.
    qint64 takenMs = 0;
};

struct DatabaseState
{
    // The server connections of the context (vorlanta::db::ServerConnections
    // makes it): which servers answer, and idle connections for the next
    // session. Declared first, so it goes after every session kept below.
    std::shared_ptr<dbaccess::ConnectionPool> Connections;
    // The last record thinning failed with the server's answer lost: what
    // it removed cannot be known until the server answers again.
    bool ThinningOutcomeUnknown = false;
    // The last thinning run stopped before its end, its steps up to then
    // kept: why, in the page's words ("stopped after 21 s, the most it may
    // take"); empty when it ran to its end.
    QString ThinningStopped;

    // Forecast items flagged but left without a device, with the reason
    // last logged for each (the environment logs a reason once).
    QMap<int, QString> ForecastItemsWithoutDevice;

    // Time of the last periodic database row (the start time until the first).
    QDateTime LastLogTime;
    // Columns of the periodic row whose value is beyond what they hold,
    // stored as NULL and logged once (lower case), until a value fits again.
    QSet<QString> ColumnsBeyondRange;
    PeriodicRowShape RowShape;
    PeriodicRowColumns RowColumns;
    // Periodic and on/off rows waiting for the database to answer again.
    KeptRows Kept;
    // Rows taken and queued for a server, the writer at work on them, and
    // its turn due (database/rowsinturn.h), with the timer that gives it
    // should the loop go to sleep first and whether the turn is hooked to
    // the loop's passes; the time-out that moves rows waiting too long to
    // the kept rows armed; rows moved so, to be tried with the writer's
    // next pass; the rows taken so far (KeptRow::taken).
    std::deque<RowInTurn> RowsWaiting;
    bool RowWriterOut = false;
    bool RowWriterPosted = false;
    QTimer RowWriterTimer;
    bool RowTurnHooked = false;
    bool RowDeadlineArmed = false;
    bool KeptRowsDue = false;
    quint64 RowsTaken = 0;
    // Tables whose row the server was cut at the deadline on, busy with it
    // (lower case, as configured), with the monotonic ms before which
    // their kept rows are not tried again (database/keptrows.h): the
    // server is not handed the same slow work back to back, and the rows of
    // other tables go in meanwhile. A table leaves once its rows went in.
    QHash<QString, qint64> BusyTables;
    // The writer's pass at the end of the nearest pause is armed; the times
    // the kept rows were asked to be tried again (a pause ended, a cut left
    // rows of other tables): a pass out then gives them a pass of their own.
    bool BusyRetryArmed = false;
    quint64 KeptRowsAsked = 0;
    // On/off tables named while the database did not answer, made with
    // their first row (database/sensortables.h, NewTable).
    QSet<QString> TablesToMake;
    // Histories a registered sensor takes along from the column (or table)
    // named after it that another code maps now, to its own field: moved
    // with the sensor table's columns, once the waits have returned
    // (database/schemaedits.h, MoveSensorHistories).
    struct HistoryMove
    {
        QString from;
        QString to;
        bool table = false;
    };
    QList<HistoryMove> HistoryMoves;
    // Holds off the next periodic row (cleared by that row).
    bool SkipNextLog = true;
    // The start-up check found the sensor table.
    bool DatabaseCreated = false;
    // Rate shown by status device unit 60 and the sum of units 61..63 at the
    // previous periodic row, from which the rate is computed.
    qint32 CompositeErrorRate = 0;
    qint32 ErrorCountBaseline = 0;

    // While above zero, no row of any kind is written. It is a depth, not a
    // flag: a schema change that runs inside another (a repair inside a
    // periodic row, compaction at the end of thinning) must not re-open
    // writing while the outer one still changes the layout. Use the members
    // below, never plain assignment.
    int databaseSchemaIsBeingChanged = 0;
    // Start-up holds back the periodic and Thermochron rows until the
    // database checks have run. It is not a change of any table: an on/off
    // transition read while the settings load primes the bus is stored.
    bool StartUpHold = false;
    bool schemaIsBeingChanged() const { return databaseSchemaIsBeingChanged > 0 || StartUpHold; }
    bool tablesAreBeingChanged() const { return databaseSchemaIsBeingChanged > 0; }
    void beginSchemaChange()
    {
        ++databaseSchemaIsBeingChanged;
        ++RowsRewritten;
    }
    void endSchemaChange()
    {
        if (databaseSchemaIsBeingChanged > 0)
            --databaseSchemaIsBeingChanged;
        ++RowsRewritten;
    }

    // Counts the changes of stored rows other than new rows (thinning,
    // deletes, compaction, restore, schema edits and repairs), at their
    // start and end: rows read before a change (the group chart's closed
    // buckets) are read again after it.
    quint64 RowsRewritten = 0;

    // Puts a finished file in place of a database file (compaction). The
    // platform's file swap, not a neighbour: it stays a plain function so
    // tests can make the swap fail.
    std::function<void(const QString &source, const QString &target)> ReplaceDatabaseFile =
        dbaccess::files::replaceFile;
};
