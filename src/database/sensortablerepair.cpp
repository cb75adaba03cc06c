/*
 * Changes the sensor table's layout after the database refused a row, choosing the repair by the
 * kind of error. ResizeFields filters out the kinds it can't mend, holds off writers, and then
 * creates the table, adds columns or rebuilds one column on the session it was given. The helpers
 * throw, and ResizeFields catches and logs.
 */
#include "database/sensortablerepair.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "database/sensortables.h"
#include "platform/database/errorkind.h"

using dbaccess::Catalog;
using dbaccess::ColumnType;
using dbaccess::Session;
using Kind = platform::DatabaseError::Kind;
using namespace vorlanta::db;

namespace {

void addMissingColumns(PluginContext &ctx, Session &s, const QString &table, const QStringList &columns)
{
    Catalog catalog(s);
    QList<dbaccess::ColumnInfo> existing = catalog.columns(table);
    for (const QString &name : columns) {
        if (Catalog::findIn(existing, name, Qt::CaseInsensitive))
            continue;
        s.exec(s.dialect().addColumnSql(table, {name, ColumnType::Integer, false}));
        // Keeps the local list in step with the table, so a name listed twice, or again in another
        // case, isn't added a second time.
        existing << dbaccess::ColumnInfo{name, QString(), ColumnType::Integer, false, false};
        LogMessage(ctx, kLogSource, QStringLiteral("Database field %1 is being created").arg(name));
    }
}

// Rebuilds one column as nullable with the same type, copying every row's
// value (0 where it had none) in one transaction: either the table keeps its
// old column or it has the new one with all values.
void recreateColumn(PluginContext &ctx, Session &s, const QString &table, const QString &name)
{
    const auto column = Catalog(s).findColumn(table, name, Qt::CaseInsensitive);
    if (!column)
        throw platform::DatabaseError(Kind::MissingColumn,
                                      QStringLiteral("Column %1 not found in %2").arg(name, table));
    LogMessage(ctx, kLogSource,
               QStringLiteral("Database field %1 is being recreated because existing attribute requires data in "
                              "this field")
                   .arg(column->name));
    // The suffix is eight characters long, so cutting the name by eight keeps the temporary name
    // within the limit.
    const QString temp = column->name.left(dbaccess::Dialect::MaxIdentifierLength - 8) + QStringLiteral("_rebuild");
    // An identity column is rebuilt as a plain integer, which can take the copied values.
    const ColumnType type = column->type == ColumnType::Identity ? ColumnType::Integer : column->type;
    const dbaccess::Dialect &d = s.dialect();
    dbaccess::Transaction t(s);
    s.exec(d.addColumnSql(table, {temp, type, false}));
    s.exec(QStringLiteral("UPDATE %1 SET %2 = COALESCE(%3, ?)")
               .arg(d.quote(table), d.quote(temp), d.quote(column->name)),
           {QStringLiteral("0")});
    // The old column may go only after the copy above, and its stored spelling is free for the
    // rename only after the drop.
    s.exec(d.dropColumnSql(table, column->name));
    s.exec(d.renameColumnSql(table, temp, column->name));
    t.commit();
}

} // namespace

void ResizeFields(PluginContext &ctx, Session &session, const QStringList &columns,
                  const platform::DatabaseError &error)
{
    LogDebug(ctx, QStringLiteral("Change Field because %1, error kind=%2, Fields=%3")
                       .arg(error.description(), dbaccess::kindName(error.kind()), columns.join(QLatin1Char(','))));
    // A constraint error without a subject is left alone, since recreateColumn needs that name to
    // find the column.
    const bool acts = error.kind() == Kind::MissingTable || error.kind() == Kind::MissingColumn
                      || (error.kind() == Kind::Constraint && !error.subject().isEmpty());
    if (!acts)
        return;
    // Declared outside the try block, so writers stay held off until a failure has been logged as
    // well.
    SchemaChange hold(ctx);
    try {
        if (error.kind() == Kind::MissingTable) {
            CreateTemperatureTable(ctx, &session);
            return;
        }
        const QString table = Catalog(session).resolveTable(ctx.settings.TemperatureTable);
        if (error.kind() == Kind::MissingColumn)
            addMissingColumns(ctx, session, table, columns);
        else
            recreateColumn(ctx, session, table, error.subject());
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" Resize Fields:"), e);
    }
}
