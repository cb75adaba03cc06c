// The forecast comparison table: one refresh, one helper per step. The day
// values are gathered first and written per source in one transaction, so a
// day's row is found or added once however many forecast days feed it.
#include "web/charts/forecastcompare.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "database/databaseconnection.h"
#include "database/forecastlayout.h"
#include "database/forecasttables.h"
#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "web/trends/fixtable.h"

#include <QMap>
#include <QSet>
#include <array>
#include <limits>
#include <memory>
#include <optional>

using dbaccess::Catalog;
using dbaccess::Dialect;
using dbaccess::Session;

namespace {

const QString kTag = QStringLiteral(" BuildForecastTable: ");

// The columns to set in one day's row: index 1..14 for R1..R14.
using DayColumns = std::array<std::optional<QVariant>, forecast::ComparisonColumns + 1>;
using Days = QMap<QDate, DayColumns>;

// A window bound as HourKey writes it: the whole hour.
QVariant hourValue(const QDateTime &when)
{
    return Dialect::dateValue(QDateTime(when.date(), QTime(when.time().hour(), 0)));
}

QVariant dayValue(const QDate &day)
{
    return Dialect::dateValue(QDateTime(day, QTime(0, 0)));
}

// The stored spelling of a column; a table without it fails as the query
// would on Jet (SQLite would read an unknown quoted name as a text).
QString storedColumn(const QList<dbaccess::ColumnInfo> &columns, const QString &table, const QString &name)
{
    const auto c = Catalog::findIn(columns, name, Qt::CaseInsensitive);
    if (!c)
        throw platform::DatabaseError(platform::DatabaseError::Kind::MissingColumn,
                                      QStringLiteral("Column %1 not found in %2").arg(name, table), QString(), name);
    return c->name;
}

QDate keyDay(const QVariant &key)
{
    const QDate d = QDate::fromString(key.toString().left(10), QStringLiteral("yyyy/MM/dd"));
    if (!d.isValid())
        throw VbError(VbError::TypeMismatch, QStringLiteral("day key ") + key.toString());
    return d;
}

// One grouped query: per day key of `date`, the lowest and highest `value`
// as whole numbers and, with `firstColumn`, the value of the day's first
// row; only days whose first row lies at or after `start`.
struct DayQuery
{
    QString table, id, date, value, firstColumn;
};

QList<dbaccess::Row> runDayQuery(Session &s, const DayQuery &q, const QDateTime &start)
{
    const Dialect &d = s.dialect();
    const QString key = d.dayKeySql(q.date);
    const QString whole = d.wholeNumberSql(q.value);
    // A day before the start's day cannot have its first row at or after
    // the start, so those rows need not be grouped at all.
    const QString rowFilter = Dialect::quote(q.date) + QStringLiteral(" >= ?");
    QString sql = QStringLiteral("SELECT \"Groups\".\"GroupKey\", \"Groups\".\"MinTemp\", \"Groups\".\"MaxTemp\"");
    if (!q.firstColumn.isEmpty())
        sql += QStringLiteral(", \"First\".") + Dialect::quote(q.firstColumn);
    sql += QStringLiteral(" FROM ")
        + Dialect::groupsWithFirstRowSql(q.table, q.id, key,
                                         {QStringLiteral("MIN(%1) AS \"MinTemp\"").arg(whole),
                                          QStringLiteral("MAX(%1) AS \"MaxTemp\"").arg(whole)},
                                         rowFilter)
        + QStringLiteral(" WHERE \"First\".") + Dialect::quote(q.date) + QStringLiteral(" >= ? ORDER BY 1");
    return s.query(sql, {dayValue(start.date()), hourValue(start)});
}

class Refresh
{
public:
    explicit Refresh(PluginContext &ctx) : m_ctx(ctx), m_set(ctx.settings) {}
    void run();

private:
    std::optional<QDateTime> latestDay();
    std::optional<QVariant> maxDate();
    void chooseStarts(const std::optional<QDateTime> &latest);
    DayQuery forecastQuery();
    void addForecastDay(Days &days, const dbaccess::Row &row);
    std::optional<qint32> fieldHundredths(const QStringList &fields, int index, const QDate &day);
    QList<dbaccess::Row> localRows();
    void writeDays(const Days &days);

    PluginContext &m_ctx;
    const SettingsVars &m_set;
    std::unique_ptr<Session> m_forecast;
    std::unique_ptr<Session> m_sensor;
    QString m_table;      // tblTemperatureForecast as stored
    QString m_dateColumn; // its date column as stored
    QDateTime m_forecastStart;
    QDateTime m_localStart;
    int m_skipped = 0;
    QString m_firstSkipped;
};

void Refresh::run()
{
    m_forecast = std::make_unique<Session>(vorlanta::db::ForecastDatabase(m_ctx));
    m_sensor = std::make_unique<Session>(vorlanta::db::SensorDatabase(m_ctx));
    chooseStarts(latestDay());
    const QList<dbaccess::Row> forecastDays = runDayQuery(*m_forecast, forecastQuery(), m_forecastStart);
    if (forecastDays.isEmpty())
        return;
    Days days;
    for (const dbaccess::Row &row : forecastDays)
        addForecastDay(days, row);
    if (m_skipped > 0)
        LogMessage(m_ctx, kLogSource,
                   kTag + QStringLiteral("%1 forecast fields empty or no number, their columns left as they were "
                                         "(first: %2)")
                              .arg(m_skipped)
                              .arg(m_firstSkipped));
    writeDays(days);
    if (m_set.LocalTemperatureField.isEmpty())
        return;
    Days local;
    for (const dbaccess::Row &row : localRows()) {
        DayColumns &c = local[keyDay(row.value(0))];
        c[1] = row.value(1);
        c[8] = row.value(2);
    }
    writeDays(local);
}

std::optional<QVariant> Refresh::maxDate()
{
    Catalog catalog(*m_sensor);
    m_table = catalog.resolveTable(QString::fromLatin1(forecast::ComparisonTable));
    m_dateColumn = storedColumn(catalog.columns(m_table), m_table, m_set.DateFieldName);
    return m_sensor->scalar(
        QStringLiteral("SELECT Max(%1) FROM %2").arg(Dialect::quote(m_dateColumn), Dialect::quote(m_table)));
}

// The comparison table's newest day; a missing table is made first.
std::optional<QDateTime> Refresh::latestDay()
{
    std::optional<QVariant> max;
    try {
        max = maxDate();
    } catch (const std::exception &) {
        CreateTemperatureForecastTable(m_ctx, m_sensor.get());
        max = maxDate();
    }
    if (!max || max->isNull())
        return std::nullopt;
    const QDateTime latest = Dialect::toDateTime(*max);
    if (!latest.isValid())
        throw VbError(VbError::TypeMismatch, QStringLiteral("newest day ") + max->toString());
    return latest;
}

void Refresh::chooseStarts(const std::optional<QDateTime> &latest)
{
    m_forecastStart = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    m_localStart = m_ctx.now();
    if (latest) {
        m_forecastStart = m_localStart = latest->addDays(-6);
        return;
    }
    Catalog catalog(*m_forecast);
    const QString table = catalog.resolveTable(m_set.ForecastTable);
    const QString time = storedColumn(catalog.columns(table), table, QStringLiteral("Time"));
    const auto first = m_forecast->scalar(
        QStringLiteral("SELECT Min(%1) FROM %2").arg(Dialect::quote(time), Dialect::quote(table)));
    if (first && !first->isNull()) {
        const QDateTime t = Dialect::toDateTime(*first);
        if (t.isValid())
            m_localStart = t.addDays(-1);
    }
}

DayQuery Refresh::forecastQuery()
{
    Catalog catalog(*m_forecast);
    DayQuery q;
    q.table = catalog.resolveTable(m_set.ForecastTable);
    const QList<dbaccess::ColumnInfo> columns = catalog.columns(q.table);
    q.id = storedColumn(columns, q.table, QStringLiteral("ID"));
    q.date = storedColumn(columns, q.table, QStringLiteral("Time"));
    q.value = storedColumn(columns, q.table, QStringLiteral("v_Temp"));
    q.firstColumn = storedColumn(columns, q.table, QStringLiteral("v_Forecast"));
    return q;
}

// A field as 100 times its whole number; none (and counted) when it is
// empty, no number, missing from a short list or out of range, so that one
// day without a value never stops the refresh.
std::optional<qint32> Refresh::fieldHundredths(const QStringList &fields, int index, const QDate &day)
{
    const QString text = fields.value(index);
    std::optional<qint32> out;
    if (index < fields.size() && IsNumeric(text)) {
        try {
            const qint64 v = qint64(CLng(text)) * 100;
            if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max())
                out = qint32(v);
        } catch (const VbError &) {
            // Beyond a whole number's range: counted below.
        }
    }
    if (out)
        return out;
    const QString what = QStringLiteral("field %1 of %2").arg(index).arg(day.toString(QStringLiteral("yyyy/MM/dd")));
    if (m_skipped++ == 0)
        m_firstSkipped = what;
    if (m_set.DebugLog)
        LogDebug(m_ctx, QStringLiteral("BuildForecastTable skips %1: \"%2\"").arg(what, text));
    return std::nullopt;
}

void Refresh::addForecastDay(Days &days, const dbaccess::Row &row)
{
    const QDate day = keyDay(row.value(0));
    DayColumns &own = days[day];
    own[2] = row.value(1);
    own[9] = row.value(2);
    const QStringList fields = row.value(3).toString().split(QLatin1Char('|'));
    const bool current = fields.size() - 1 > 30;
    const int highs = current ? 20 : 15;
    const int lows = current ? 40 : 25;
    for (int i = 1; i <= 5; ++i) {
        const std::optional<qint32> low = fieldHundredths(fields, lows + i - 1, day);
        const std::optional<qint32> high = fieldHundredths(fields, highs + i - 1, day);
        // The row is found or added even when both fields are left out.
        DayColumns &ahead = days[day.addDays(i)];
        if (low)
            ahead[i + 2] = *low;
        if (high)
            ahead[i + 9] = *high;
    }
}

// The local sensor's day extremes; a failure is noted (FixTable) and the
// query run again.
QList<dbaccess::Row> Refresh::localRows()
{
    Catalog catalog(*m_sensor);
    DayQuery q;
    q.table = catalog.resolveTable(m_set.TemperatureTable);
    QString column = m_set.LocalTemperatureField;
    auto attempt = [&] {
        const QList<dbaccess::ColumnInfo> columns = catalog.columns(q.table);
        q.id = storedColumn(columns, q.table, QStringLiteral("ID"));
        q.date = storedColumn(columns, q.table, m_set.DateFieldName);
        q.value = column = storedColumn(columns, q.table, m_set.LocalTemperatureField);
        return runDayQuery(*m_sensor, q, m_localStart);
    };
    try {
        return attempt();
    } catch (const std::exception &e) {
        FixTable(m_ctx, *m_sensor, q.table, column, e);
    }
    return attempt();
}

// Finds or adds the row of each day and sets its columns.
void Refresh::writeDays(const Days &days)
{
    if (days.isEmpty())
        return;
    Session &s = *m_sensor;
    const QString table = Dialect::quote(m_table);
    const QString date = Dialect::quote(m_dateColumn);
    QSet<QDate> stored;
    const QList<dbaccess::Row> present =
        s.query(QStringLiteral("SELECT %1 FROM %2 WHERE %1 >= ? AND %1 <= ?").arg(date, table),
                {dayValue(days.firstKey()), dayValue(days.lastKey())});
    for (const dbaccess::Row &r : present) {
        const QDateTime t = Dialect::toDateTime(r.value(0));
        if (t.time() == QTime(0, 0))
            stored.insert(t.date());
    }
    dbaccess::Transaction transaction(s);
    for (auto it = days.cbegin(); it != days.cend(); ++it) {
        QStringList columns;
        QVariantList values;
        for (int r = 1; r <= forecast::ComparisonColumns; ++r) {
            if (!it.value()[size_t(r)])
                continue;
            columns << QLatin1String(forecast::ComparisonColumnPrefix) + QString::number(r);
            values << *it.value()[size_t(r)];
        }
        if (!stored.contains(it.key())) {
            s.insertRow(m_table, QStringList{m_dateColumn} + columns, QVariantList{dayValue(it.key())} + values);
            continue;
        }
        if (columns.isEmpty())
            continue;
        QStringList assignments;
        for (const QString &c : std::as_const(columns))
            assignments << Dialect::quote(c) + QStringLiteral(" = ?");
        s.exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?").arg(table, assignments.join(QStringLiteral(", ")), date),
               values << dayValue(it.key()));
    }
    transaction.commit();
}

} // namespace

void BuildForecastTable(PluginContext &ctx)
{
    const SettingsVars &set = ctx.settings;
    if (set.DatabaseName.isEmpty() || set.ForecastTable.isEmpty())
        return;
    try {
        Refresh(ctx).run();
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, kTag + QString::number(ErrorNumber(e)) + QLatin1Char(','), e);
    }
}
