/*
 * Builds the history tables from the logged sensor list and the settings, and widens those that
 * exist. For the sensor table, loggedFields turns the list into column names, and a catalog lookup
 * decides between createSensorTable and addMissingColumns. On/off tables go through makeTable,
 * reached from NewTable or, with a row waiting, from TableToWrite. These two share
 * ctx.database.TablesToMake: NewTable notes a name there while the database is away, and
 * TableToWrite takes it off once the table exists. MakeSensorTable and TableToWrite let errors
 * through to the caller, while the other public routines catch and log them.
 */
#include "database/sensortables.h"

#include "core/databaseoutage.h"
#include "core/logging.h"
#include "core/loopwaits.h"
#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "platform/database/connectionpool.h"
#include "platform/database/errorkind.h"
#include "platform/database/serverpatience.h"

#include <QElapsedTimer>
#include <optional>

using dbaccess::Catalog;
using dbaccess::ColumnDef;
using dbaccess::ColumnType;
using dbaccess::Session;
using namespace vorlanta::db;

namespace {

// CreateDiscreteTables leaves type 19 out, whereas TableToWrite makes a missing table for all
// three types.
bool isOnOffType(int type)
{
    return type == 11 || type == 12 || type == 19;
}

// Logged fields in list order, first spelling of each name (any case) only;
// a name the database would refuse is logged and left out.
QStringList loggedFields(PluginContext &ctx, bool analogOnly, const QString &procName)
{
    const LoggedSensorTable &l = ctx.sensors.LoggedSensorList;
    QStringList out;
    for (int i = 0; i < l.ubound(); ++i) {
        const QString field = l.SensorDatabaseField.value(i);
        // The type is tested before the duplicate check, so with analogOnly a switch entry doesn't
        // hide a later analog entry with the same field name.
        if (field.isEmpty() || (analogOnly && isOnOffType(l.SensorDeviceType.value(i))))
            continue;
        if (out.contains(field, Qt::CaseInsensitive))
            continue;
        if (!dbaccess::Dialect::isValidIdentifier(field)) {
            LogMessage(ctx, kLogSource, QStringLiteral("%1 Refused database field name '%2'").arg(procName, field));
            continue;
        }
        out << field;
    }
    return out;
}

QString sensorTablePlace(PluginContext &ctx)
{
    return ctx.settings.Database + QLatin1Char('/') + ctx.settings.TemperatureTable;
}

// `bound`: the patience of a save's columns (CreateSavedSensorColumns),
// whose columns are whole steps with the rows' turn between two; none: all
// columns, one after the other.
void addMissingColumns(PluginContext &ctx, Session &s, const QString &table,
                       const dbaccess::ServerPatience *bound = nullptr)
{
    Catalog catalog(s);
    const auto existing = catalog.columns(table);
    QStringList missing;
    for (const QString &field : loggedFields(ctx, true, QStringLiteral("CreateTemperatureTable:")))
        if (!Catalog::findIn(existing, field, Qt::CaseInsensitive))
            missing << field;
    // Always the leading part of missing, because columns are tried in order and the first failure
    // ends the loop. With A, B and C missing and A made, tellStopped reports 1 of 3 made and gets
    // "B,C" from missing.mid(1).
    QStringList added;
    const auto tellAdded = [&] {
        if (!added.isEmpty())
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Creating database fields %1 in %2").arg(added.join(QLatin1Char(',')),
                                                                              sensorTablePlace(ctx)));
    };
    QElapsedTimer since;
    since.start();
    // Said once, with what was made and what is left.
    const auto tellStopped = [&](const QString &why) {
        tellAdded();
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Creating database fields in %1 stopped after %2 s%3: %4 of %5 made, %6 left for "
                                  "the next save or the first row that needs them")
                       .arg(sensorTablePlace(ctx))
                       .arg(double(since.elapsed()) / 1000.0, 0, 'f', 1)
                       .arg(why)
                       .arg(added.size())
                       .arg(missing.size())
                       .arg(missing.mid(added.size()).join(QLatin1Char(','))));
    };
    for (const QString &field : std::as_const(missing)) {
        // The first column is begun without asking the bound, so each save tries at least one
        // column, however long the steps before it took.
        if (bound && !added.isEmpty()) {
            {
                // The rows are routine, not under the save's patience.
                const dbaccess::ServerPatience routine(ServerConnections(ctx), dbaccess::Patience::Routine);
                // Runs while no statement of this loop is out. The inner block ends the routine
                // patience before the next column is begun.
                RunTurnWorkBetweenSteps(ctx);
            }
            // Asked after the rows' turn, so a bound that ran out meanwhile begins no further
            // column.
            if (bound->over()) {
                tellStopped(QStringLiteral(", the most it may take"));
                return;
            }
        }
        try {
            // Nullable, because the rows already stored have no reading for the new column.
            s.exec(s.dialect().addColumnSql(table, {field, ColumnType::Integer, false}));
        } catch (const platform::DatabaseError &e) {
            // Cancelled at the bound while the server worked on it: the
            // column was not made, those before it stand.
            if (bound && bound->over() && e.nativeCode() == QLatin1String(dbaccess::BusyCancelled)) {
                tellStopped(QStringLiteral(", the most it may take (%1)").arg(e.description()));
                return;
            }
            // The caller's log line tells only of the failure, so the columns already made are
            // named before the error goes on.
            tellAdded();
            throw;
        }
        added << field;
    }
    tellAdded();
}

// Makes the table and its date index in two statements and opens no transaction itself; a caller
// that needs both or neither has to bring one.
void createSensorTable(PluginContext &ctx, Session &s)
{
    dbaccess::TableDef def{ctx.settings.TemperatureTable,
                           {{QStringLiteral("ID"), ColumnType::Identity, false},
                            {ctx.settings.DateFieldName, ColumnType::DateTime, true}}};
    // Unlike addMissingColumns, this takes the on/off fields too. A field named like the ID or
    // date column is skipped, as the definition already holds both and a table can't have two
    // columns of one name.
    for (const QString &field : loggedFields(ctx, false, QStringLiteral("CreateTemperatureTable:")))
        if (field.compare(ctx.settings.DateFieldName, Qt::CaseInsensitive) != 0
            && field.compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0)
            def.columns << ColumnDef{field, ColumnType::Integer, false};
    s.exec(s.dialect().createTableSql(def));
    // The pages read windows of the table by date.
    const QString index = (QStringLiteral("IX_") + def.name).left(dbaccess::Dialect::MaxIdentifierLength);
    s.exec(QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
               .arg(dbaccess::Dialect::quote(index), dbaccess::Dialect::quote(def.name),
                    dbaccess::Dialect::quote(ctx.settings.DateFieldName)));
}

} // namespace

void CreateTemperatureTable(PluginContext &ctx, Session *session)
{
    try {
        std::optional<Session> own;
        // A session is opened only when the caller gave none; own keeps it alive to the end of the
        // try block.
        Session &s = session ? *session : own.emplace(SensorDatabase(ctx));
        const auto table = Catalog(s).findTable(ctx.settings.TemperatureTable, Qt::CaseInsensitive);
        if (table)
            addMissingColumns(ctx, s, *table);
        else
            createSensorTable(ctx, s);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("CreateTemperatureTable: Error #") + DbErrorNumber(e), e);
    }
}

void MakeSensorTable(PluginContext &ctx, Session &session)
{
    // Doesn't look for an existing table first; that is left to the caller.
    createSensorTable(ctx, session);
}

void CreateSavedSensorColumns(PluginContext &ctx)
{
    // Set up before the session is opened, so connecting and reading the catalog fall under the
    // same bound as the columns.
    const dbaccess::ServerPatience patience(ServerConnections(ctx), dbaccess::Patience::UserWork);
    try {
        Session s(SensorDatabase(ctx));
        const auto table = Catalog(s).findTable(ctx.settings.TemperatureTable, Qt::CaseInsensitive);
        // Only the adding of columns is given the bound to check between steps. A missing table
        // gets all its fields in a single CREATE TABLE, so there is no point between columns at
        // which to stop.
        if (table)
            addMissingColumns(ctx, s, *table, &patience);
        else
            createSensorTable(ctx, s);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("CreateTemperatureTable: Error #") + DbErrorNumber(e), e);
    }
}

void CreateDiscreteTables(PluginContext &ctx, Session *session)
{
    try {
        std::optional<Session> own;
        // Serves the catalog lookups only. The column test, the added column and the new table
        // each use a session of their own, even when the caller passed one.
        Session &s = session ? *session : own.emplace(SensorDatabase(ctx));
        Catalog catalog(s);
        const LoggedSensorTable &l = ctx.sensors.LoggedSensorList;
        for (int i = 0; i < l.ubound(); ++i) {
            const int type = l.SensorDeviceType.value(i);
            const QString field = l.SensorDatabaseField.value(i);
            if ((type != 11 && type != 12) || field.isEmpty())
                continue;
            if (const auto stored = catalog.findTable(field, Qt::CaseInsensitive)) {
                // The stored spelling is passed on because the SQL that adds the column quotes the
                // name. These helpers and NewTablePrefixed log their own failures, so one table
                // that fails doesn't keep the loop from the next; a failing lookup does end it.
                if (!FieldExistsBar(ctx, ctx.settings.Database, *stored, QStringLiteral("Duration")))
                    AddFieldBar(ctx, ctx.settings.Database, *stored, QStringLiteral("Duration"));
            } else {
                NewTablePrefixed(ctx, field, false);
            }
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("CreateDiscreteTables: Error #") + DbErrorNumber(e), e);
    }
}

namespace {

// Makes `table` unless a table of that name (any letter case) exists;
// answers its stored spelling.
QString makeTable(PluginContext &ctx, Session &s, const QString &table, const QString &name, bool discrete)
{
    if (const auto stored = Catalog(s).findTable(table, Qt::CaseInsensitive))
        return *stored;
    dbaccess::Dialect::checkIdentifier(table);
    LogMessage(ctx, kLogSource,
               QStringLiteral("Creating database table for Sensor %1 in %2").arg(name, ctx.settings.Database));
    dbaccess::TableDef def{table,
                           {{QStringLiteral("ID"), ColumnType::Identity, false},
                            {ctx.settings.DateFieldName, ColumnType::DateTime, true}}};
    // Without discrete the table has just the ID and date columns.
    if (discrete)
        def.columns << ColumnDef{QStringLiteral("Discrete"), ColumnType::Integer, false}
                    << ColumnDef{QStringLiteral("Duration"), ColumnType::Integer, false};
    s.exec(s.dialect().createTableSql(def));
    return table;
}

} // namespace

QString NewTable(PluginContext &ctx, const QString &name, bool prefixed, bool discrete)
{
    // "Relay1" becomes "tblRelay1" when prefixed.
    const QString table = prefixed ? QStringLiteral("tbl") + name : name;
    try {
        Session s(SensorDatabase(ctx));
        makeTable(ctx, s, table, name, discrete);
        // Answers the name as built, not the stored spelling from makeTable; TableToWrite looks
        // that up when a row is written.
        return table;
    } catch (const std::exception &e) {
        // A database that does not answer (yet): the device keeps its table
        // name, and the table is made with its first row.
        if (dbaccess::Dialect::isValidIdentifier(table) && NoteDatabaseUnavailable(ctx, QStringLiteral("NewTable:"), e)) {
            // The name is tested for validity first, so one the database could never take isn't
            // kept for later but logged below and answered with an empty string.
            ctx.database.TablesToMake.insert(table);
            return table;
        }
        LogMessage(ctx, kLogSource, QStringLiteral("NewTable:"), e);
        return QString();
    }
}

QString TableToWrite(PluginContext &ctx, Session &s, const QString &table)
{
    if (const auto stored = Catalog(s).findTable(table, Qt::CaseInsensitive)) {
        // The table may have been made by another path since it was noted, so the note is dropped
        // here too.
        ctx.database.TablesToMake.remove(table);
        return *stored;
    }
    // Named while the database did not answer, in this run or in one that
    // ended before the table was made (its rows kept in the journal).
    const LoggedSensorTable &l = ctx.sensors.LoggedSensorList;
    bool logged = false;
    for (int i = 0; i < l.ubound() && !logged; ++i)
        logged = isOnOffType(l.SensorDeviceType.value(i))
                 && l.SensorDatabaseField.value(i).compare(table, Qt::CaseInsensitive) == 0;
    // A name neither logged as an on/off device nor noted by NewTable comes back unchanged and no
    // table is made, so the caller's own statement meets the missing table.
    if (!logged && !ctx.database.TablesToMake.contains(table))
        return table;
    const QString made = makeTable(ctx, s, table, table, true);
    // Comes after makeTable, so if that throws the name stays noted and the next row tries again.
    ctx.database.TablesToMake.remove(table);
    return made;
}

QString NewTablePrefixed(PluginContext &ctx, const QString &name, bool prefixed)
{
    return NewTable(ctx, name, prefixed, true);
}

QString NewDiscreteTable(PluginContext &ctx, const QString &name)
{
    return NewTable(ctx, name, true, true);
}

namespace {

dbaccess::ConnectionSpec namedDatabase(PluginContext &ctx, const QString &database)
{
    // When both settings hold the same name, the second condition fails and the sensor database is
    // used. Names matching neither setting go to ScriptDatabase.
    if (database == ctx.settings.DatabaseName && database != ctx.settings.Database)
        return ForecastDatabase(ctx);
    if (database == ctx.settings.Database)
        return SensorDatabase(ctx);
    return ScriptDatabase(ctx, database);
}

} // namespace

bool FieldExistsBar(PluginContext &ctx, const QString &database, const QString &table, const QString &field)
{
    try {
        Session s(namedDatabase(ctx, database));
        Catalog catalog(s);
        if (!TableExists(ctx, catalog, table))
            return false;
        // Matches the exact spelling, unlike the lookups for the sensor table: a column "duration"
        // doesn't count as "Duration".
        return catalog.findColumn(table, field, Qt::CaseSensitive).has_value();
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" FieldExistsBar "), e);
        // A failed test gives the same answer as a missing column, so a caller can't tell the two
        // apart.
        return false;
    }
}

void AddFieldBar(PluginContext &ctx, const QString &database, const QString &table, const QString &field)
{
    try {
        Session s(namedDatabase(ctx, database));
        // Doesn't check whether the column is there; CreateDiscreteTables asks FieldExistsBar
        // first. A refusal shows only in the log, as nothing is returned.
        s.exec(s.dialect().addColumnSql(table, {field, ColumnType::Integer, false}));
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("AddFieldBar %1/%2").arg(database, table), e);
    }
}
