/*
 * Creates the forecast and comparison tables where they are missing and rebuilds the forecast
 * table's text readings as whole hundredths for charting. A newly created forecast table takes the
 * same road as an old one: it is made with text columns and then expanded. The expansion resolves
 * the stored column names first, then adds new columns, fills them from the old ones and puts them
 * in the old ones' place, all in one transaction. An Expansion value carries the names through
 * these steps and the last drop statement to the error handlers. Exceptions end in a log line
 * here, so callers see at most a false result.
 */
#include "database/forecasttables.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "database/databaseconnection.h"
#include "database/forecastlayout.h"
#include "platform/database/connectionpool.h"
#include "platform/database/errorkind.h"
#include "platform/database/serverpatience.h"

#include <QElapsedTimer>
#include <optional>

using dbaccess::Catalog;
using dbaccess::ColumnDef;
using dbaccess::ColumnType;
using dbaccess::Dialect;
using dbaccess::Session;
using namespace vorlanta::db;

namespace {

QString latin(const char *text)
{
    return QString::fromLatin1(text);
}

// The date flag serves twice: it picks the column type and also sets the third ColumnDef member,
// so just Time and v_LastUp refuse nulls.
dbaccess::TableDef forecastTableDef(const QString &name)
{
    dbaccess::TableDef def{name, {{QStringLiteral("ID"), ColumnType::Identity, false}}};
    for (const char *column : forecast::NimbrixVariables) {
        const QString c = latin(column);
        const bool date = c == QLatin1String("Time") || c == QLatin1String("v_LastUp");
        def.columns << ColumnDef{c, date ? ColumnType::DateTime : ColumnType::Text, date};
    }
    return def;
}

// The ten day-forecast columns in the order they are added.
QStringList dayColumns()
{
    // This order, F1Max to F5Max and then F1Min to F5Min, must stay the order of dayValues,
    // because fillRows pairs names and values by position alone.
    QStringList out;
    for (const char *kind : {"Max", "Min"})
        for (int d = 1; d <= 5; ++d)
            out << QStringLiteral("F%1%2").arg(d).arg(latin(kind));
    return out;
}

// The F column values of one row: F1Max..F5Max, then F1Min..F5Min.
QVariantList dayValues(const QString &list)
{
    QStringList fields = list.split(QLatin1Char('|'));
    const qsizetype last = fields.size() - 1;
    // The length of the list decides where the days start. With 30 fields last is 29, so highs are
    // fields 15 to 19 and lows 25 to 29; with 45 fields last is 44, so highs are 20 to 24 and lows
    // 40 to 44.
    const qsizetype highs = last > 30 ? 20 : 15;
    const qsizetype lows = last > 30 ? 40 : 25;
    // A list too short for its fifth low counts as having no forecast at all: 40 fields select
    // lows from 40 but end at 39, so all ten values become 0. Fifty zeros cover the highest index
    // used, 44.
    if (last < lows + 4)
        fields = QStringList(50, QStringLiteral("0"));
    // "21.5" gives 2150; a field that is not a number gives 0 and leaves the other days as they
    // are.
    auto hundredths = [](const QString &f) -> QVariant {
        return IsNumeric(f) ? QVariant(qint64(RoundHalfEven(CDbl(f) * 100.0))) : QVariant(0);
    };
    QVariantList out;
    for (int d = 0; d < 5; ++d)
        out << hundredths(fields.at(highs + d));
    for (int d = 0; d < 5; ++d)
        out << hundredths(fields.at(lows + d));
    return out;
}

// A null or non-numeric reading becomes 0, so the new column holds a number in every row that was
// read.
QVariant valueHundredths(const QVariant &old)
{
    const QString text = old.toString();
    if (old.isNull() || !IsNumeric(text))
        return 0;
    // The product is formed in single precision, unlike the day values, which are scaled as
    // doubles; changing the type can change how a borderline reading rounds.
    const float scaled = CSng(text) * 100.0f;
    return qint64(RoundHalfEven(scaled));
}

// The stored spelling of a column the expansion reads; a missing one stops
// it before anything changes.
QString storedColumn(const QList<dbaccess::ColumnInfo> &columns, const QString &name, const QString &table)
{
    const auto c = Catalog::findIn(columns, name, Qt::CaseInsensitive);
    if (!c)
        throw platform::DatabaseError(platform::DatabaseError::Kind::MissingColumn,
                                      QStringLiteral("Column %1 not found in %2").arg(name, table), QString(), name);
    // Later statements quote this name, so they need the table's own spelling rather than the one
    // asked for.
    return c->name;
}

struct Expansion
{
    QString table;
    QString id;
    QString list;            // v_Forecast as stored
    QStringList values;      // the seven value columns as stored
    QString lastDrop;        // for the failure line
};

// The new value columns carry a trailing 1, such as V_Temp1, because the text columns still hold
// the plain names. All are added nullable, since existing rows have no values for them yet.
void addColumns(Session &s, const Expansion &x)
{
    for (const QString &c : dayColumns())
        s.exec(s.dialect().addColumnSql(x.table, {c, ColumnType::Integer, false}));
    for (const QString &c : x.values)
        s.exec(s.dialect().addColumnSql(x.table, {c + QLatin1Char('1'), ColumnType::Integer, false}));
}

void fillRows(Session &s, const Expansion &x)
{
    // The select order fixes the indexes used below: 0 is the ID, 1 the day list and 2 to 8 the
    // seven readings.
    QStringList read{x.id, x.list};
    read << x.values;
    const QList<dbaccess::Row> rows =
        s.query(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                    .arg(Dialect::quotedList(read), Dialect::quote(x.table), Dialect::quote(x.id)));
    QStringList set = dayColumns();
    for (const QString &c : x.values)
        set << c + QLatin1Char('1');
    QStringList assignments;
    for (const QString &c : set)
        assignments << Dialect::quote(c) + QStringLiteral(" = ?");
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                            .arg(Dialect::quote(x.table), assignments.join(QLatin1Char(',')), Dialect::quote(x.id));
    QList<dbaccess::Row> updates;
    updates.reserve(rows.size());
    for (const dbaccess::Row &r : rows) {
        // Bound values follow the placeholders of the update: ten day values, seven readings, then
        // the ID for the WHERE clause, 18 in all.
        dbaccess::Row u = dayValues(r.at(1).toString());
        for (int i = 0; i < forecast::ValueColumns; ++i)
            u << valueHundredths(r.at(2 + i));
        u << r.at(0);
        updates << u;
    }
    s.execBatch(sql, updates);
}

void replaceValueColumns(Session &s, Expansion &x)
{
    for (const QString &c : x.values) {
        // Noted before it runs, so that a drop that fails can be named in the log.
        x.lastDrop = s.dialect().dropColumnSql(x.table, c);
        s.exec(x.lastDrop);
    }
    // Renaming has to wait for the drops, which free the plain names.
    for (const QString &c : x.values)
        s.exec(s.dialect().renameColumnSql(x.table, c + QLatin1Char('1'), c));
}

} // namespace

void CreateTemperatureForecastTable(PluginContext &ctx, Session *session)
{
    try {
        // Stays empty when the caller lends a session; otherwise it holds a private one that
        // closes at the end of the try block.
        std::optional<Session> own;
        Session &s = session ? *session : own.emplace(SensorDatabase(ctx));
        Catalog catalog(s);
        const QString table = latin(forecast::ComparisonTable);
        if (TableExists(ctx, catalog, table))
            return;
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Creating database table for normalize forecast data in %1/%2")
                       .arg(ctx.settings.Database, table));
        // The date column takes its name from the settings, while the value columns keep the fixed
        // prefix and run from R1 to R14.
        dbaccess::TableDef def{table,
                               {{QStringLiteral("ID"), ColumnType::Identity, false},
                                {ctx.settings.DateFieldName, ColumnType::DateTime, true}}};
        for (int i = 1; i <= forecast::ComparisonColumns; ++i)
            def.columns << ColumnDef{latin(forecast::ComparisonColumnPrefix) + QString::number(i), ColumnType::Integer, false};
        s.exec(s.dialect().createTableSql(def));
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" CreateTemperatureForecastTable:"), e);
    }
}

void CreateForecastTable(PluginContext &ctx, Session *session)
{
    const SettingsVars &set = ctx.settings;
    try {
        std::optional<Session> own;
        Session &s = session ? *session : own.emplace(ForecastDatabase(ctx));
        // An existing table ends the routine here, without a call to the expansion.
        if (Catalog(s).findTable(set.ForecastTable, Qt::CaseInsensitive))
            return;
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Creating database table for forecast data in %1/%2")
                       .arg(set.DatabaseName, set.ForecastTable));
        s.exec(s.dialect().createTableSql(forecastTableDef(set.ForecastTable)));
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("CreateForecastTable:"), e);
        return;
    }
    // Reached just after a successful creation. A private session is closed by now, and the
    // expansion opens its own.
    ExpandForecastTable(ctx);
}

bool ExpandForecastTable(PluginContext &ctx)
{
    const SettingsVars &set = ctx.settings;
    if (!set.UseForecast)
        return true;
    // Declared outside the try block, so it is released after the transaction and session inside
    // have ended.
    SchemaChange hold(ctx);
    // Work of many statements in one transaction: one bound from its start
    // (UserWork), at which it is rolled back whole, to be tried again.
    const dbaccess::ServerPatience patience(ServerConnections(ctx), dbaccess::Patience::UserWork);
    QElapsedTimer since;
    since.start();
    // Lives outside the try block because the handlers read lastDrop; it is empty if the failure
    // came before the first drop.
    Expansion x;
    try {
        Session s(ForecastDatabase(ctx));
        Catalog catalog(s);
        const auto table = catalog.findTable(set.ForecastTable, Qt::CaseInsensitive);
        if (!table) {
            LogMessage(ctx, kLogSource, QStringLiteral("Forecast table could not be located in database ") + set.DatabaseName);
            return false;
        }
        const auto columns = catalog.columns(*table);
        // The marker column is added in the same transaction as the rest, so finding it means the
        // whole expansion was committed.
        if (Catalog::findIn(columns, QStringLiteral("F1MIN"), Qt::CaseInsensitive))
            return true;
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Expanding %1/%2 to support charting").arg(set.DatabaseName, set.ForecastTable));
        x.table = *table;
        x.id = storedColumn(columns, QStringLiteral("ID"), x.table);
        x.list = storedColumn(columns, QStringLiteral("v_Forecast"), x.table);
        for (int i = 0; i < forecast::ValueColumns; ++i)
            x.values << storedColumn(columns, latin(forecast::ForecastVDColumn[size_t(i)]), x.table);
        // Leaving the block by an exception before commit undoes the added columns, the filled
        // rows and the drops together.
        dbaccess::Transaction t(s);
        // The order matters: filling needs the old and the new columns side by side, and the old
        // ones may go once their values are copied.
        addColumns(s, x);
        fillRows(s, x);
        replaceValueColumns(s, x);
        t.commit();
        return true;
    } catch (const platform::DatabaseError &e) {
        // Both conditions are needed: the time allowed has run out and the statement was cancelled
        // for it. Other database errors fall through to the general log line.
        if (patience.over() && e.nativeCode() == QLatin1String(dbaccess::BusyCancelled)) {
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Expanding %1/%2 stopped after %3 s, the most it may take (%4): the table left "
                                      "as it was, to be expanded at the next start")
                           .arg(set.DatabaseName, set.ForecastTable)
                           .arg(double(since.elapsed()) / 1000.0, 0, 'f', 1)
                           .arg(e.description()));
            return false;
        }
        LogMessage(ctx, kLogSource, QStringLiteral("ExpandForecastTable:") + x.lastDrop, e);
        return false;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("ExpandForecastTable:") + x.lastDrop, e);
        return false;
    }
}
