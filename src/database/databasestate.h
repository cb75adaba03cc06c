#pragma once
// Database logging state that the rest of the plug-in reads or primes. The
// logging reaches its neighbours through ctx.services (weather: site
// averaging and upload; control: expressions and triggers; settings: the
// reload after the environment made devices).

#include "platform/database/databasefile.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>

namespace dbaccess {
class Session;
class PreparedInsert;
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

struct DatabaseState
{
    // Forecast items flagged but left without a device, with the reason
    // last logged for each (the environment logs a reason once).
    QMap<int, QString> ForecastItemsWithoutDevice;

    // Time of the last periodic database row (the start time until the first).
    QDateTime LastLogTime;
    PeriodicRowShape RowShape;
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
