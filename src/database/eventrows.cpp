#include "database/eventrows.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/services/controlservices.h"
#include "core/databaseoutage.h"
#include "database/databaseconnection.h"
#include "database/keptrows.h"
#include "database/rowsinturn.h"
#include "database/sensortables.h"
#include "platform/database/errorkind.h"

#include <algorithm>
#include <optional>

using dbaccess::Catalog;
using dbaccess::ColumnType;
using dbaccess::Dialect;
using dbaccess::Session;
using namespace vorlanta::db;

namespace {

// The table in its stored spelling and the given columns in theirs.
struct Target
{
    QString table;
    QStringList columns;
};

// A table not made yet (its switch came while the database did not answer)
// is made here, with its first row.
Target resolve(PluginContext &ctx, Session &s, const QString &table, const QStringList &columns)
{
    Target t;
    t.table = TableToWrite(ctx, s, table);
    t.columns = ResolveColumns(Catalog(s).columns(t.table), columns);
    return t;
}

// The on/off row in its turn (database/rowsinturn.h).
void writeDiscrete(PluginContext &ctx, KeptRow row, const QString &statement)
{
    const SettingsVars &set = ctx.settings;
    const QString table = row.table;
    // Earlier rows wait for the database: this one goes in after them, and
    // the kept rows are tried with the last row of the queue. Rows of
    // another table a busy server holds do not hold it (keptrows.h).
    if (RowsKeptBefore(ctx, table)) {
        KeepRow(ctx, std::move(row));
        if (!RowsQueuedBehind(ctx))
            WriteKeptRows(ctx);
        return;
    }
    try {
        Session s(SensorDatabase(ctx));
        const Target t = resolve(ctx, s, table, row.columns);
        s.insertRow(t.table, t.columns, row.values);
        BusyTableFree(ctx, table);
        NoteDatabaseAnswers(ctx, 0, 0);
    } catch (const std::exception &e) {
        // A database that does not answer keeps the row (one line per outage).
        if (NoteRowsNotWritten(ctx, QStringLiteral("Log_Discrete"), e)) {
            const auto *db = dynamic_cast<const platform::DatabaseError *>(&e);
            row.mayHaveLanded = dbaccess::mayHaveLanded(
                set.UseSQL ? dbaccess::Provider::PostgreSQL : dbaccess::Provider::SQLite, *db);
            // Cut for a busy server: its table waits out a pause.
            if (TableWasBusy(ctx, e))
                PauseBusyTable(ctx, table);
            KeepRow(ctx, std::move(row));
            return;
        }
        LogMessage(ctx, kLogSource, QStringLiteral(" Log_Discrete: ") + statement, e);
    }
}

} // namespace

void Log_Discrete(PluginContext &ctx, const QString &table, qint16 value)
{
    const SettingsVars &set = ctx.settings;
    LogDebug(ctx, QStringLiteral("LogDiscrete %1, Table=%2, UseDatabase=%3, databaseSchemaIsBeingChanged=%4")
                       .arg(value)
                       .arg(table, BoolText(set.UseDatabase), BoolText(ctx.database.tablesAreBeingChanged())));
    if (table.isEmpty() || !set.UseDatabase)
        return;
    // Taken while the tables are being changed, the row waits for the
    // change in turn with the others (rowsinturn.h).
    if (ctx.database.tablesAreBeingChanged())
        LogDebug(ctx, QStringLiteral("Discrete Data sample %1 waits until the database schema is adjusted").arg(table));
    const QString when = FormatSQLDate(ctx.now());
    const QString statement = QStringLiteral("INSERT INTO %1 (%2,Discrete) VALUES ('%3',%4)")
                                  .arg(table, set.DateFieldName, when)
                                  .arg(value);
    LogDebug(ctx, QStringLiteral("Log Discrete ") + statement);
    KeptRow row{KeptRow::Kind::Discrete, ctx.now(), table, {set.DateFieldName, QStringLiteral("Discrete")},
                {when, int(value)}, false};
    row.taken = TakeRowNumber(ctx);
    KeptRow waiting = row;
    WriteRowInTurn(ctx, std::move(waiting), [&ctx, row = std::move(row), statement]() mutable {
        writeDiscrete(ctx, std::move(row), statement);
    });
}

namespace {

std::optional<bool> storedDiscrete(Session &s, const QString &table)
{
    Catalog c(s);
    const auto stored = c.findTable(table, Qt::CaseInsensitive);
    if (!stored)
        return std::nullopt;
    const QStringList columns = ResolveColumns(c.columns(*stored), {QStringLiteral("ID"), QStringLiteral("Discrete")});
    const QString t = Dialect::quote(*stored);
    const auto v = s.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = (SELECT MAX(%3) FROM %2)")
                                .arg(Dialect::quote(columns.at(1)), t, Dialect::quote(columns.at(0))));
    if (!v || v->isNull())
        return std::nullopt;
    return v->toInt() != 0;
}

} // namespace

namespace {

// The newest on/off row of a table that the service holds and the table
// may not yet: queued for the writer's turn, or kept. Rows of this run go by
// the order they were taken (a row out while later ones were kept is kept
// before them); kept rows of an earlier run come before all of them, in
// the order they are kept.
std::optional<bool> heldDiscrete(const PluginContext &ctx, const QString &table)
{
    const KeptRow *newest = nullptr;
    const auto consider = [&](const KeptRow &r) {
        if (r.kind != KeptRow::Kind::Discrete || r.table.compare(table, Qt::CaseInsensitive) != 0)
            return;
        if (!newest || r.taken >= newest->taken)
            newest = &r;
    };
    for (const KeptRow &r : ctx.database.Kept.rows)
        consider(r);
    for (const RowInTurn &w : ctx.database.RowsWaiting)
        consider(w.row);
    if (!newest)
        return std::nullopt;
    return newest->values.value(1).toInt() != 0;
}

} // namespace

QHash<QString, bool> LastDiscrete(PluginContext &ctx, const QStringList &tables)
{
    QHash<QString, bool> last;
    if (!ctx.settings.UseDatabase)
        return last;
    QStringList unknown;
    for (const QString &table : tables) {
        if (const auto on = heldDiscrete(ctx, table))
            last.insert(table, *on);
        else if (!table.isEmpty())
            unknown << table;
    }
    if (unknown.isEmpty() || DatabaseOutageOn(ctx))
        return last;
    try {
        Session s(SensorDatabase(ctx));
        for (const QString &table : unknown)
            if (const auto on = storedDiscrete(s, table))
                last.insert(table, *on);
    } catch (const std::exception &e) {
        // The switches then start from their devices' states.
        if (!NoteDatabaseUnavailable(ctx, QStringLiteral("Log_Discrete"), e))
            LogDebug(ctx, QStringLiteral("Last on/off rows not read: %1").arg(QString::fromUtf8(e.what())));
    }
    // The loop went on while the server was asked: a change polled
    // meanwhile is queued, newer than what was found above.
    for (const QString &table : tables)
        if (const auto on = heldDiscrete(ctx, table))
            last.insert(table, *on);
    return last;
}

void Log_Thermocron(PluginContext &ctx, const QString &table, const QDateTime &missionStart,
                    qint16 sampleRateMinutes, const QStringList &samples)
{
    const SettingsVars &set = ctx.settings;
    if (table.isEmpty() || !set.UseDatabase)
        return;
    if (ctx.database.schemaIsBeingChanged()) {
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Thermocron Data sample %1 not transfered because database schema is being adjusted")
                       .arg(table));
        return;
    }
    // Minute offsets in 64 bits: a full mission at a long rate runs past
    // 32767 minutes and must still land whole.
    QList<QVariantList> rows;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        bool ok = false;
        const float v = samples[i].trimmed().toFloat(&ok);
        if (!ok)
            continue;
        const QDateTime when = missionStart.addSecs(qint64(i) * sampleRateMinutes * 60);
        rows << QVariantList{Dialect::dateValue(when), CLng(double(v * 100.0f))};
    }
    try {
        Session s(SensorDatabase(ctx));
        const Target t = resolve(ctx, s, table, {set.DateFieldName, QStringLiteral("Discrete")});
        // One transaction for speed; should a row fail, the rows before it
        // are written again on their own, so they stay as promised.
        qsizetype stored = 0;
        try {
            dbaccess::Transaction tx(s);
            s.insertRows(t.table, t.columns, rows, &stored);
            tx.commit();
        } catch (const platform::DatabaseError &) {
            if (stored > 0) {
                dbaccess::Transaction tx(s);
                s.insertRows(t.table, t.columns, rows.mid(0, stored));
                tx.commit();
            }
            throw;
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" Log_Thermocron:"), e);
    }
}

namespace {

// A script item as its column takes it: integers rounded half to even.
QVariant itemValue(const QString &item, ColumnType type)
{
    bool ok = false;
    const double v = item.trimmed().toDouble(&ok);
    if (ok && (type == ColumnType::Integer || type == ColumnType::Identity))
        return QVariant::fromValue<qint64>(qint64(std::nearbyint(v)));
    if (ok && type == ColumnType::Real)
        return v;
    return item;
}

void evaluateTriggers(PluginContext &ctx)
{
    if (!ctx.settings.EnableTriggers)
        return;
    try {
        RequireService(ctx.services.control, "ControlServices").EvaluateTemperatureTrigger();
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" Log_Data:"), e);
    }
}

bool storeScriptRow(PluginContext &ctx, Session &s, const QString &table, const QStringList &items)
{
    Catalog c(s);
    const QList<dbaccess::ColumnInfo> cols = c.columns(table);
    if (items.size() + 2 > cols.size())
        throw platform::DatabaseError(platform::DatabaseError::Kind::Statement,
                                      QStringLiteral("%1 values for %2 columns of %3")
                                          .arg(items.size())
                                          .arg(cols.size() - 2)
                                          .arg(table));
    const QDateTime now = ctx.now();
    QStringList names{cols[1].name};
    QVariantList values;
    if (cols[1].type == ColumnType::DateTime)
        values << Dialect::dateValue(QDateTime(now.date(), QTime(now.time().hour(), 0)));
    else
        values << HourKey(now);
    for (qsizetype k = 0; k < items.size(); ++k) {
        names << cols[k + 2].name;
        values << itemValue(items[k], cols[k + 2].type);
    }
    s.insertRow(table, names, values);
    return true;
}

} // namespace

bool Log_Data(PluginContext &ctx, const QString &data, const QString &database, const QString &table)
{
    try {
        const QStringList items = data.split(QLatin1Char(','));
        std::optional<Session> s;
        try {
            s.emplace(ScriptDatabase(ctx, database));
        } catch (const platform::DatabaseError &e) {
            LogMessage(ctx, QStringLiteral("Temperature Plugin: Log_Data"),
                       (e.description().isEmpty() ? QStringLiteral("Unable to open database") : e.description())
                           + QStringLiteral(".  "));
            evaluateTriggers(ctx);
            return false;
        }
        const auto stored = Dialect::isValidIdentifier(table) ? Catalog(*s).findTable(table, Qt::CaseInsensitive)
                                                              : std::nullopt;
        if (!stored) {
            LogMessage(ctx, QStringLiteral("Temperature Plugin Log_Data"),
                       QStringLiteral("Table %1 does not exist in database %2").arg(table, database));
            evaluateTriggers(ctx);
            return false;
        }
        storeScriptRow(ctx, *s, *stored, items);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" Log_Data:"), e);
        return false;
    }
    evaluateTriggers(ctx);
    return true;
}
