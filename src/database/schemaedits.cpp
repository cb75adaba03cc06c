/*
 * Renames, drops and merges the tables and columns that hold sensor history. Names are looked up
 * in the catalog without regard to letter case, and the statements then use the stored spelling.
 * The public routines catch and log their own failures, so a caller sees no exception from a
 * failed statement; RenameDatabaseNames also reports it in its result. Queued history moves go
 * through RenameDatabaseNames where the target name is free, and a column whose target already
 * exists is merged by an UPDATE instead. The routines hold a RowsRewrite while they change names
 * or values.
 */
#include "database/schemaedits.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "database/sensortables.h"

#include <utility>

using dbaccess::Catalog;
using dbaccess::Dialect;
using dbaccess::Session;
using Kind = platform::DatabaseError::Kind;
using namespace vorlanta::db;

namespace {

// PostgreSQL keeps the key's name as a schema object: a table renamed with
// its old "PK_" key would block a new table of the old name.
void renameKeyWithTable(Session &s, const QString &oldTable, const QString &newTable)
{
    // The key is looked up under the new name, so the table must be renamed before this call. A
    // key whose name was not derived from the old table name is left alone, as is a table without
    // one.
    const auto key = Catalog(s).primaryKeyConstraint(newTable);
    const QString oldKey = Dialect::primaryKeyName(oldTable);
    if (key && *key == oldKey)
        s.exec(s.dialect().renameConstraintSql(newTable, oldKey, Dialect::primaryKeyName(newTable)));
}

} // namespace

void RenameDatabaseField(PluginContext &ctx, const QString &oldName, const QString &newName)
{
    const RowsRewrite rewrite(ctx);
    if (oldName.isEmpty() || newName.isEmpty())
        return;
    const SettingsVars &set = ctx.settings;
    try {
        Session s(SensorDatabase(ctx));
        Catalog catalog(s);
        const auto table = catalog.findTable(set.TemperatureTable, Qt::CaseInsensitive);
        if (!table) {
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Unable to find table %1 in database %2 so field %3 could not be renamed")
                           .arg(set.TemperatureTable, set.Database, oldName));
            return;
        }
        const auto columns = catalog.columns(*table);
        const auto column = Catalog::findIn(columns, oldName, Qt::CaseInsensitive);
        if (!column) {
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Unable to rename local sensor table field %1 because it does not exist")
                           .arg(oldName));
            return;
        }
        // The column itself is passed over, so a change of letter case alone, such as Temp1 to
        // TEMP1, goes through. Another column with the new name in any case throws, and the catch
        // below logs it before any statement has run.
        for (const dbaccess::ColumnInfo &c : columns)
            if (c.name != column->name && c.name.compare(newName, Qt::CaseInsensitive) == 0)
                throw platform::DatabaseError(Kind::Statement,
                                              QStringLiteral("Column %1 already exists in %2").arg(c.name, *table));
        s.exec(s.dialect().renameColumnSql(*table, column->name, newName));
        LogMessage(ctx, kLogSource, QStringLiteral("Renaming local sensor table field %1 to %2").arg(oldName, newName));
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("RenameDatabaseField:"), e);
    }
}

void RenameDatabaseTable(PluginContext &ctx, const QString &oldName, const QString &newName)
{
    const RowsRewrite rewrite(ctx);
    if (oldName.isEmpty() || newName.isEmpty())
        return;
    const QString &database = ctx.settings.Database;
    LogMessage(ctx, kLogSource, QStringLiteral("Renaming database table %1 to %2").arg(oldName, newName));
    try {
        Session s(SensorDatabase(ctx));
        Catalog catalog(s);
        // The match ignores letter case, so a new name that differs from the old one only in case
        // stops here too.
        if (catalog.findTable(newName, Qt::CaseInsensitive)) {
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Database Table %1 could not be renamed because %2 already exists in the %3 "
                                      "database")
                           .arg(oldName, newName, database));
            return;
        }
        const auto table = catalog.findTable(oldName, Qt::CaseInsensitive);
        if (!table) {
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Database Table %1 could not be renamed because it does not exist in the %2 "
                                      "database")
                           .arg(oldName, database));
            return;
        }
        // Table and key change in one transaction: if the key's rename throws, the commit is not
        // reached.
        dbaccess::Transaction t(s);
        s.exec(s.dialect().renameTableSql(*table, newName));
        renameKeyWithTable(s, *table, newName);
        t.commit();
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("RenameDatabaseTable:"), e);
    }
}

// A table that does not exist is passed over without a log entry; a failed drop is logged and the
// caller is not told.
void DeleteTable(PluginContext &ctx, const QString &name)
{
    const RowsRewrite rewrite(ctx);
    try {
        Session s(SensorDatabase(ctx));
        if (const auto table = Catalog(s).findTable(name, Qt::CaseInsensitive))
            s.exec(s.dialect().dropTableSql(*table));
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("DeleteTable:"), e);
    }
}

namespace {

// One rename that can be turned into SQL: the old name is spelled as the database has it, the new
// one as the caller gave it.
struct ResolvedChange
{
    QString from; // stored spelling
    QString to;
    bool table = false;
};

// The changes whose old name exists, with their stored spelling; logs the
// others as the single routines do.
QList<ResolvedChange> resolveChanges(PluginContext &ctx, Catalog &catalog, const QList<NameChange> &changes,
                                     const std::optional<QString> &sensorTable, QList<dbaccess::ColumnInfo> &columns)
{
    const SettingsVars &set = ctx.settings;
    QList<ResolvedChange> out;
    for (const NameChange &c : changes) {
        if (c.oldName.isEmpty() || c.newName.isEmpty())
            continue;
        if (c.table) {
            LogMessage(ctx, kLogSource, QStringLiteral("Renaming database table %1 to %2").arg(c.oldName, c.newName));
            if (const auto t = catalog.findTable(c.oldName, Qt::CaseInsensitive))
                out << ResolvedChange{*t, c.newName, true};
            else
                LogMessage(ctx, kLogSource,
                           QStringLiteral("Database Table %1 could not be renamed because it does not exist in the %2 "
                                          "database")
                               .arg(c.oldName, set.Database));
            continue;
        }
        // Without the sensor table the column list is empty; field changes are logged and dropped,
        // while table changes in the same batch still go on.
        if (!sensorTable) {
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Unable to find table %1 in database %2 so field %3 could not be renamed")
                           .arg(set.TemperatureTable, set.Database, c.oldName));
            continue;
        }
        if (const auto col = Catalog::findIn(columns, c.oldName, Qt::CaseInsensitive))
            out << ResolvedChange{col->name, c.newName, false};
        else
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Unable to rename local sensor table field %1 because it does not exist").arg(c.oldName));
    }
    return out;
}

// Throws when a new name is taken by a name the batch does not move away,
// or when two changes share a name (names match in any letter case, which a
// server with case-sensitive quoted names would otherwise let through).
void refuseTakenNames(Catalog &catalog, const QList<ResolvedChange> &changes, const QList<dbaccess::ColumnInfo> &columns)
{
    // Compares each pair once, tables with tables and columns with columns, so a table and a
    // column may take the same name. A to C together with B to c throws, and so does A to B
    // together with A to C.
    for (qsizetype i = 0; i < changes.size(); ++i)
        for (qsizetype j = i + 1; j < changes.size(); ++j) {
            const ResolvedChange &a = changes[i];
            const ResolvedChange &b = changes[j];
            if (a.table != b.table)
                continue;
            if (a.to.compare(b.to, Qt::CaseInsensitive) == 0 || a.from.compare(b.from, Qt::CaseInsensitive) == 0)
                throw platform::DatabaseError(Kind::Statement,
                                              QStringLiteral("%1 is renamed twice or named twice").arg(b.to));
        }
    // A new name may exist now if the batch itself moves it away: in the swap A to B, B to A, both
    // names are taken, yet both pass. A change of letter case alone passes as well. A to C with an
    // existing C that no change renames throws.
    for (const ResolvedChange &c : changes) {
        bool movedAway = false;
        for (const ResolvedChange &o : changes)
            movedAway = movedAway || (o.table == c.table && o.from.compare(c.to, Qt::CaseInsensitive) == 0);
        if (movedAway || c.from.compare(c.to, Qt::CaseInsensitive) == 0)
            continue;
        const bool taken = c.table ? bool(catalog.findTable(c.to, Qt::CaseInsensitive))
                                   : bool(Catalog::findIn(columns, c.to, Qt::CaseInsensitive));
        if (taken)
            throw platform::DatabaseError(Kind::Statement, QStringLiteral("%1 already exists").arg(c.to));
    }
}

} // namespace

// True means that no step failed, not that every name was changed: empty or unknown names are
// skipped, and a batch with nothing left returns true. False follows a logged exception.
bool RenameDatabaseNames(PluginContext &ctx, const QList<NameChange> &changes)
{
    const RowsRewrite rewrite(ctx);
    try {
        Session s(SensorDatabase(ctx));
        Catalog catalog(s);
        const auto sensorTable = catalog.findTable(ctx.settings.TemperatureTable, Qt::CaseInsensitive);
        QList<dbaccess::ColumnInfo> columns;
        if (sensorTable)
            columns = catalog.columns(*sensorTable);
        const QList<ResolvedChange> list = resolveChanges(ctx, catalog, changes, sensorTable, columns);
        if (list.isEmpty())
            return true;
        // Checked before the first statement, so a refused batch changes nothing.
        refuseTakenNames(catalog, list, columns);
        const auto rename = [&](const ResolvedChange &c, const QString &from, const QString &to) {
            if (c.table) {
                s.exec(s.dialect().renameTableSql(from, to));
                // The key has to follow in both passes. It is renamed only while it carries the
                // name derived from the table's previous name, so skipping the temporary step
                // would leave it under its old name for good.
                renameKeyWithTable(s, from, to);
            } else {
                s.exec(s.dialect().renameColumnSql(*sensorTable, from, to));
            }
        };
        // Both passes share one transaction, so a failure in the second does not commit the
        // temporary names.
        dbaccess::Transaction t(s);
        // Every old name first moves to a temporary one, so no step meets a
        // name the batch has not freed yet.
        for (qsizetype k = 0; k < list.size(); ++k)
            rename(list[k], list[k].from, QStringLiteral("vtmp%1_rename").arg(k));
        // The index ties each change to its temporary name, so both loops must walk the same list
        // in the same order. For the swap of A and B: A becomes vtmp0_rename, B becomes
        // vtmp1_rename, then the first becomes B and the second A.
        for (qsizetype k = 0; k < list.size(); ++k)
            rename(list[k], QStringLiteral("vtmp%1_rename").arg(k), list[k].to);
        t.commit();
        // Fields are logged only once committed; the table changes were already logged while they
        // were resolved.
        for (const ResolvedChange &c : list)
            if (!c.table)
                LogMessage(ctx, kLogSource, QStringLiteral("Renaming local sensor table field %1 to %2").arg(c.from, c.to));
        return true;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("RenameDatabaseNames:"), e);
        return false;
    }
}

namespace {

// Returns quietly when the old table or column is not there, since there is no history to move. A
// failure is thrown for MoveSensorHistories to log.
void moveSensorHistory(PluginContext &ctx, const DatabaseState::HistoryMove &m)
{
    Session s(SensorDatabase(ctx));
    Catalog catalog(s);
    if (m.table) {
        if (!catalog.findTable(m.from, Qt::CaseInsensitive))
            return;
        if (catalog.findTable(m.to, Qt::CaseInsensitive))
            throw platform::DatabaseError(Kind::Statement, QStringLiteral("Table %1 already exists").arg(m.to));
        // RenameDatabaseNames reports failure by its result, so it is turned into an exception
        // here; otherwise the move would pass as done.
        if (!RenameDatabaseNames(ctx, {NameChange{m.from, m.to, true}}))
            throw platform::DatabaseError(Kind::Statement, QStringLiteral("the rename was not made"));
        return;
    }
    const auto table = catalog.findTable(ctx.settings.TemperatureTable, Qt::CaseInsensitive);
    if (!table)
        return;
    const auto columns = catalog.columns(*table);
    const auto from = Catalog::findIn(columns, m.from, Qt::CaseInsensitive);
    if (!from)
        return;
    const auto to = Catalog::findIn(columns, m.to, Qt::CaseInsensitive);
    // With no target column yet, a plain rename carries the whole history over. Only when both
    // columns exist are values moved row by row.
    if (!to) {
        if (!RenameDatabaseNames(ctx, {NameChange{m.from, m.to, false}}))
            throw platform::DatabaseError(Kind::Statement, QStringLiteral("the rename was not made"));
        return;
    }
    const RowsRewrite rewrite(ctx);
    const QString f = Dialect::quote(from->name), t = Dialect::quote(to->name);
    // SET reads the row's values from before the update, so the target gets the old value although
    // the source is cleared in the same statement. A row with source 5 and target NULL ends as
    // NULL and 5; one with 5 and 7 keeps both. Moved rows no longer match, so a repeat does not
    // touch them.
    s.exec(QStringLiteral("UPDATE %1 SET %2 = %3, %3 = NULL WHERE %2 IS NULL AND %3 IS NOT NULL")
               .arg(Dialect::quote(*table), t, f));
    LogMessage(ctx, kLogSource, QStringLiteral("Moving the values of local sensor table field %1 to %2").arg(from->name, to->name));
}

} // namespace

void MoveSensorHistories(PluginContext &ctx)
{
    // The list is emptied before the work starts, so a move that fails is logged and not queued
    // again here.
    const QList<DatabaseState::HistoryMove> moves = std::exchange(ctx.database.HistoryMoves, {});
    bool tables = false;
    for (const DatabaseState::HistoryMove &m : moves) {
        tables = tables || m.table;
        // Each move has its own try, so one failure does not keep the later ones from running.
        try {
            moveSensorHistory(ctx, m);
        } catch (const std::exception &e) {
            LogMessage(ctx, kLogSource,
                       QStringLiteral("MoveSensorHistories: the history of %1 stays there, not moved to %2:").arg(m.from, m.to),
                       e);
        }
    }
    // Runs once after the last move, and also when a table move failed, because the flag is set
    // before the attempt.
    if (tables)
        CreateDiscreteTables(ctx);
}
