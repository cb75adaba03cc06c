// The statistics pass of the trends page.
#include "web/pages/statistics.h"

#include "core/databaseoutage.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "database/sensortables.h"
#include "platform/database/catalog.h"
#include "platform/database/integerfold.h"
#include "platform/database/session.h"
#include "web/charts/groupchartshared.h"
#include "web/trends/fixtable.h"
#include "web/trends/trendcharts.h"
#include "web/trends/trendgroups.h"

#include <QHash>
#include <algorithm>
#include <memory>

using dbaccess::Dialect;
using dbaccess::Session;
using platform::DatabaseError;
using namespace trends;

namespace {

// The hour a window bound names: its minutes and seconds dropped.
QVariant hourValue(const QDateTime &when)
{
    return Dialect::dateValue(QDateTime(when.date(), QTime(when.time().hour(), 0)));
}

float number(const QVariant &v)
{
    return v.isNull() ? 0.0f : float(v.toDouble());
}

// Tables and their columns as stored, asked once per table and pass.
class StoredNames
{
public:
    explicit StoredNames(Session &s) : m_catalog(s) {}
    QString table(const QString &name)
    {
        auto it = m_tables.find(name);
        if (it == m_tables.end())
            it = m_tables.insert(name, m_catalog.resolveTable(name));
        return *it;
    }
    // The stored spelling; none when the table has no such column (SQLite
    // would read an unknown quoted name as a text literal).
    std::optional<QString> column(const QString &table, const QString &name)
    {
        auto it = m_columns.find(table);
        if (it == m_columns.end())
            it = m_columns.insert(table, m_catalog.columns(table));
        if (it->isEmpty())
            return name; // no such table: the query reports it
        const auto c = dbaccess::Catalog::findIn(*it, name, Qt::CaseInsensitive);
        return c ? std::optional<QString>(c->name) : std::nullopt;
    }

private:
    dbaccess::Catalog m_catalog;
    QHash<QString, QString> m_tables;
    QHash<QString, QList<dbaccess::ColumnInfo>> m_columns;
};

// What one sensor of the group is read as.
struct SensorRead
{
    int slot = 0;
    bool discrete = false;
    bool zeroTest = false;
    bool exZero = false;
    qint16 axis = 0;
    qint16 type = 0;
    QString column, table, dateColumn, label;
    float divisor = 100;
};

class Pass
{
public:
    Pass(PluginContext &ctx, TrendRequest &request) : m_ctx(ctx), m_t(request) {}
    StatisticsTable run(const QList<DataSource> &sources);

private:
    void readSource(const DataSource &src, bool first);
    void readCombined(Session &s, StoredNames &names, const DataSource &src);
    bool foldWindow(Session &s, StoredNames &names, const DataSource &src, const QString &table,
                    const QStringList &columns, const QString &where, const QVariantList &binds,
                    const QList<bool> &skipZeros, const QList<int> &slotList);
    bool stripsFollow() const;
    bool openLatest(Session &s, StoredNames &names, const DataSource &src);
    void noData(const DataSource &src, const std::exception &e);
    void readSensor(Session &s, StoredNames &names, SensorRead &r);
    std::optional<dbaccess::Row> statistics(Session &s, StoredNames &names, const SensorRead &r);
    QString statisticsSql(Session &s, const SensorRead &r, const QString &table, const QString &column,
                          QVariantList &binds) const;
    std::optional<float> latestValue(Session &s, const QString &table, const QString &column, const SensorRead &r);
    std::optional<float> newestValue(Session &s, const QString &table, const QString &column, const SensorRead &r);
    void rangeOf(const StatisticsRow &row, const SensorRead &r);
    void scale();
    void order();

    PluginContext &m_ctx;
    TrendRequest &m_t;
    StatisticsTable m_rows;
    int m_count = 0;   // rows the source offers (the group's size)
    int m_handled = 0; // sensors handled so far
    std::optional<qint64> m_latestId;
    // Statistics of the source's analog sensors read in one pass over the
    // window, by slot.
    QHash<int, dbaccess::Row> m_combined;
    // A read met a database that did not answer or was busy: it is noted
    // (the page says the database is busy), and the pass reads no more.
    bool unanswered(const std::exception &e);
    bool m_unanswered = false;
};

bool Pass::unanswered(const std::exception &e)
{
    if (!NoteDatabaseUnavailable(m_ctx, QStringLiteral("Statistics"), e))
        return false;
    m_unanswered = true;
    return true;
}

StatisticsTable Pass::run(const QList<DataSource> &sources)
{
    m_t.PageWindows.clear();
    m_t.ChartPoints.reset();
    for (auto &types : m_t.gTypeMax)
        types.fill(NoTypeMax);
    for (auto &types : m_t.gTypeMin)
        types.fill(NoTypeMin);
    m_t.LocalMin = NoTypeMin;
    m_t.LocalMax = NoTypeMax;
    for (int i = 0; i < sources.size(); ++i) {
        if (m_handled >= m_t.group.DisplaySensorCount)
            break;
        readSource(sources.at(i), i == 0);
        if (m_t.gPeriodIndex == ForecastPeriod)
            break;
    }
    scale();
    order();
    return m_rows;
}

dbaccess::ConnectionSpec specOf(PluginContext &ctx, const QString &database)
{
    if (database == ctx.settings.DatabaseName && database != ctx.settings.Database)
        return vorlanta::db::ForecastDatabase(ctx);
    return vorlanta::db::SensorDatabase(ctx);
}

void Pass::readSource(const DataSource &src, bool first)
{
    if (m_unanswered)
        return;
    std::unique_ptr<Session> session;
    try {
        session = std::make_unique<Session>(specOf(m_ctx, src.database));
    } catch (const std::exception &e) {
        noData(src, e);
        return;
    }
    Session &s = *session;
    StoredNames names(s);
    const bool forecast = m_t.gPeriodIndex == ForecastPeriod;
    QString sourceTable = src.table;
    if (forecast) {
        m_count = m_t.group.DisplaySensorCount;
        trendCharts(m_ctx).BuildForecastTable();
        sourceTable = QString::fromLatin1(ForecastCompareTable);
        m_latestId.reset();
    } else if (!openLatest(s, names, src)) {
        return;
    } else {
        readCombined(s, names, src);
    }
    const TrendGroup &g = m_t.group;
    for (int i = 0; i < std::min<int>(m_count, g.size()); ++i) {
        const bool discrete = g.DisplaySensorType.at(i) == DiscreteChartType;
        if (g.DisplaySensorDatabase.at(i) != src.database
            || (g.DisplaySensorTable.at(i) != sourceTable && !(discrete && first)))
            continue;
        SensorRead r;
        r.slot = i;
        r.axis = std::clamp<qint16>(g.DisplaySensorAxis.at(i), 0, Axes - 1);
        r.exZero = g.DisplaySensorExZero.at(i);
        r.dateColumn = src.dateColumn;
        if (forecast) {
            r.zeroTest = true;
            r.column = QStringLiteral("R%1").arg(i + 1);
            r.table = sourceTable;
        } else {
            ++m_handled;
            r.type = std::clamp<qint16>(g.DisplaySensorType.at(i), 0, ChartTypes - 1);
            r.zeroTest = r.type == 0;
            r.discrete = discrete;
            r.column = g.DisplaySensorField.at(i);
            r.table = src.table;
            r.label = SlotLabel(m_ctx, m_t, i);
        }
        if (m_ctx.settings.DebugLog)
            LogDebug(m_ctx, QStringLiteral("Database(%1)=%2, DateField=%3, Table=%4, DeviceType=%5, Field=%6")
                                .arg(first ? 0 : 1)
                                .arg(src.database, src.dateColumn, r.table)
                                .arg(g.DisplaySensorType.at(i))
                                .arg(g.DisplaySensorField.at(i)));
        readSensor(s, names, r);
    }
}

// The newest row of the source; false when its table cannot be read.
bool Pass::openLatest(Session &s, StoredNames &names, const DataSource &src)
{
    try {
        const QString table = Dialect::quote(names.table(src.table));
        const auto max = s.scalar(QStringLiteral("SELECT Max(%1) FROM %2").arg(Dialect::quote(QStringLiteral("ID")), table));
        m_count = m_t.group.DisplaySensorCount;
        if (m_count == 1)
            m_t.gStatisticsColumns = 1;
        m_latestId = (max && !max->isNull()) ? max->toLongLong() : 0;
        return true;
    } catch (const std::exception &e) {
        noData(src, e);
        return false;
    }
}

// A source whose table is not there: the sensor table is made or completed
// for the next visit, and the page says why it is empty. A read that could
// not be made (the database did not answer, the server cancelled it) says
// nothing of the data: the page says the database is busy.
void Pass::noData(const DataSource &src, const std::exception &e)
{
    // Not read is not empty: the page says the database is busy.
    if (unanswered(e))
        return;
    if (m_ctx.settings.DebugLog)
        LogDebug(m_ctx, QStringLiteral("Statistics source %1: %2").arg(src.table, QString::fromUtf8(e.what())));
    const auto *db = dynamic_cast<const DatabaseError *>(&e);
    if (!db || db->kind() != DatabaseError::Kind::MissingTable) {
        NoteReadNotMade(m_ctx, QStringLiteral("statistics read of ") + src.table, e);
        return;
    }
    CreateTemperatureTable(m_ctx);
    if (m_ctx.web.gTrendPageBuffer)
        m_ctx.web.gTrendPageBuffer->Add(
            QStringLiteral("<br><br><b><font color='gray'>No Data Yet Available to Display</font><br>"));
}

QString Pass::statisticsSql(Session &s, const SensorRead &r, const QString &table, const QString &column,
                            QVariantList &binds) const
{
    const QString c = Dialect::quote(column);
    const QString first = r.discrete ? QStringLiteral("sum") : QStringLiteral("Avg");
    QString sql = QStringLiteral("SELECT %1(%2) AS Rave, Min(%2) AS Rmin, Max(%2) AS Rmax FROM %3")
                      .arg(first, c, Dialect::quote(table));
    const bool skipZeros = r.zeroTest && r.exZero;
    if (m_t.gStartDate > m_t.gEndDate) {
        // Profiles cover the whole table.
        if (skipZeros)
            sql += QStringLiteral(" WHERE %1 <> 0").arg(c);
        return sql;
    }
    const QString d = Dialect::quote(r.dateColumn);
    sql += QStringLiteral(" WHERE %1 >= ? AND %1 < ?").arg(d);
    binds << hourValue(m_t.gStartDate) << hourValue(m_t.gQueryEndDate);
    if (skipZeros)
        sql += QStringLiteral(" AND %1 <> 0").arg(c);
    if (s.provider() == dbaccess::Provider::SQLite) {
        sql += QStringLiteral(" AND (NOT %1 IS NULL)").arg(c);
        if (r.discrete)
            sql += QStringLiteral(" AND (NOT %1 IS NULL)").arg(Dialect::quote(QStringLiteral("Duration")));
    }
    return sql;
}

// The one statistics row, after at most one retry (the failure noted); none when
// the sensor is to be left out.
// One query for every analog sensor of the source instead of one each: a
// long window is then scanned once. Zeros of an ExZero temperature sensor
// are left out by NULLIF, as the aggregates skip NULLs. When it fails, each
// sensor is read on its own (with its own retry).
void Pass::readCombined(Session &s, StoredNames &names, const DataSource &src)
{
    m_combined.clear();
    const TrendGroup &g = m_t.group;
    QStringList parts;
    QStringList columns; // as stored
    QList<bool> skipZeros;
    QList<int> slots_;
    try {
        const QString table = names.table(src.table);
        for (int i = 0; i < std::min<int>(m_count, g.size()); ++i) {
            if (g.DisplaySensorType.at(i) == DiscreteChartType || g.DisplaySensorDatabase.at(i) != src.database
                || g.DisplaySensorTable.at(i) != src.table)
                continue;
            const std::optional<QString> column = names.column(table, g.DisplaySensorField.at(i));
            if (!column)
                continue;
            QString e = Dialect::quote(*column);
            const bool skipZero = g.DisplaySensorType.at(i) == 0 && g.DisplaySensorExZero.at(i);
            if (skipZero)
                e = QStringLiteral("NULLIF(%1, 0)").arg(e);
            parts << QStringLiteral("Avg(%1), Min(%1), Max(%1)").arg(e);
            columns << *column;
            skipZeros << skipZero;
            slots_ << i;
        }
        if (slots_.isEmpty())
            return;
        QString where;
        QVariantList binds;
        if (m_t.gStartDate <= m_t.gEndDate) {
            where = QStringLiteral(" WHERE %1 >= ? AND %1 < ?").arg(Dialect::quote(src.dateColumn));
            binds << hourValue(m_t.gStartDate) << hourValue(m_t.gQueryEndDate);
        }
        if (s.provider() == dbaccess::Provider::SQLite
            && foldWindow(s, names, src, table, columns, where, binds, skipZeros, slots_))
            return;
        const QString sql = QStringLiteral("SELECT %1 FROM %2").arg(parts.join(QStringLiteral(", ")), Dialect::quote(table)) + where;
        const QList<dbaccess::Row> rows = s.query(sql, binds);
        if (rows.isEmpty())
            return;
        for (int k = 0; k < slots_.size(); ++k)
            m_combined.insert(slots_.at(k), rows.first().mid(k * 3, 3));
    } catch (const std::exception &e) {
        m_combined.clear();
        if (unanswered(e))
            return;
        if (m_ctx.settings.DebugLog)
            LogDebug(m_ctx, QStringLiteral("Statistics of %1 read one by one: %2").arg(src.table, QString::fromUtf8(e.what())));
    }
}

// The window's rows read once and folded here, where SQLite's aggregates
// cost more than the reading (30 of them per row for 10 sensors); false
// when a value is no whole number or a sum leaves what a double holds
// exactly, and the database aggregates instead. When the page's mini
// graphs follow, the same read folds their buckets too and hands them on.
bool Pass::foldWindow(Session &s, StoredNames &names, const DataSource &src, const QString &table,
                      const QStringList &columns, const QString &where, const QVariantList &binds,
                      const QList<bool> &skipZeros, const QList<int> &slotList)
{
    dbaccess::WindowQuery q;
    q.table = Dialect::quote(table);
    for (const QString &c : columns)
        q.columns << Dialect::quote(c);
    q.where = where;
    q.binds = binds;
    const std::optional<QString> date = names.column(table, src.dateColumn);
    if (date)
        q.date = Dialect::quote(*date);
    if (date && stripsFollow()) {
        q.grouping = s.dialect().bucketGrouping(m_t.BucketExpression, *date);
        q.bucket = m_t.BucketExpression;
    }
    std::optional<groupchart::PassPoints> points;
    if (date)
        points.emplace(m_ctx, m_t, src.database, src.table, table, *date, columns, slotList, binds);
    if (points && points->wanted())
        q.eachRow = [&points](const dbaccess::RowView &row) { points->add(row); };
    std::optional<dbaccess::WindowFolds> folds = dbaccess::FoldWindow(s, q);
    if (!folds)
        return false;
    if (points)
        points->handOver(m_t, m_latestId.value_or(0));
    const bool exact = folds->windowExact;
    if (exact) {
        for (int k = 0; k < int(folds->window.size()); ++k) {
            const dbaccess::ZeroSplitFold &f = folds->window.at(size_t(k));
            const bool skipZero = skipZeros.at(k);
            m_combined.insert(slotList.at(k), dbaccess::Row{f.avg(skipZero), f.min(skipZero), f.max(skipZero)});
        }
    }
    if (folds->buckets) {
        auto handed = std::make_shared<dbaccess::HandedWindow>();
        handed->key = dbaccess::WindowReadKey(src.database, table, *date, m_t.BucketExpression, binds);
        handed->columns = columns;
        handed->newestId = m_latestId.value_or(0);
        handed->rowsRewritten = m_ctx.database.RowsRewritten;
        handed->readAt = m_ctx.now();
        handed->folds = std::make_shared<const dbaccess::WindowFolds>(std::move(*folds));
        m_t.PageWindows.push_back(std::move(handed));
    }
    return exact;
}

// The page draws the statistics rows' mini graphs, by buckets of the
// period over its window.
bool Pass::stripsFollow() const
{
    const QString &style = m_t.gGraphStyle;
    return (style == QLatin1String("Color") || style == QLatin1String("All")) && !m_t.gChartRedraw
        && !m_ctx.settings.UseSQL && m_t.BucketExpression.profile == dbaccess::BucketProfile::None
        && m_t.gStartDate <= m_t.gEndDate;
}

std::optional<dbaccess::Row> Pass::statistics(Session &s, StoredNames &names, const SensorRead &r)
{
    if (!r.discrete) {
        const auto it = m_combined.constFind(r.slot);
        if (it != m_combined.constEnd())
            return *it;
    }
    QString table;
    QString column;
    QVariantList binds;
    QString sql;
    try {
        table = names.table(r.table);
        const std::optional<QString> stored = names.column(table, r.column);
        if (!stored)
            return std::nullopt; // a column the table does not have: left out, nothing to repair
        column = *stored;
        sql = statisticsSql(s, r, table, column, binds);
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral("Statistics ") + r.column, e);
        return std::nullopt;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            const QList<dbaccess::Row> rows = s.query(sql, binds);
            if (rows.isEmpty())
                return std::nullopt;
            return rows.first();
        } catch (const DatabaseError &e) {
            if (unanswered(e) || e.kind() == DatabaseError::Kind::MissingColumn || attempt == 1)
                return std::nullopt;
            FixTable(m_ctx, s, table, column, e);
        }
    }
    return std::nullopt;
}

// The newest value; none when there is none (or it cannot be read).
std::optional<float> Pass::latestValue(Session &s, const QString &table, const QString &column, const SensorRead &r)
{
    try {
        return newestValue(s, table, column, r);
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral("Statistics Now ") + column, e);
        return std::nullopt;
    }
}

std::optional<float> Pass::newestValue(Session &s, const QString &table, const QString &column, const SensorRead &r)
{
    std::optional<QVariant> v;
    if (m_t.gPeriodIndex == ForecastPeriod) {
        const QString c = Dialect::quote(column);
        v = s.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL AND %1 <> 0 ORDER BY %3 DESC LIMIT 1")
                         .arg(c, Dialect::quote(table), Dialect::quote(QStringLiteral("ID"))));
    } else if (m_latestId) {
        // A row that lacks this sensor's reading (NULL) is passed over: the
        // newest reading it has stands for now.
        v = s.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 <= ? AND %1 IS NOT NULL ORDER BY %3 DESC LIMIT 1")
                         .arg(Dialect::quote(column), Dialect::quote(table), Dialect::quote(QStringLiteral("ID"))),
                     {*m_latestId});
    }
    if (!v || v->isNull())
        return std::nullopt;
    return number(*v) / r.divisor;
}

void Pass::readSensor(Session &s, StoredNames &names, SensorRead &r)
{
    if (m_unanswered)
        return;
    QList<qint32> onTimes{0, 0};
    if (r.discrete) {
        r.table = m_t.group.DisplaySensorField.at(r.slot);
        r.column = QStringLiteral("Discrete");
        r.divisor = 1;
        trendCharts(m_ctx).BarChartDuration(s, r.table, r.dateColumn, m_t.gStartDate);
        onTimes = trendCharts(m_ctx).BarChartDurationMaxMin(s, r.table, r.dateColumn, m_t.gPeriodIndex, m_t.gStartDate,
                                                            m_t.gQueryEndDate);
    }
    const std::optional<dbaccess::Row> stats = statistics(s, names, r);
    if (!stats)
        return;
    StatisticsRow row;
    const TrendGroup &g = m_t.group;
    const bool forecast = m_t.gPeriodIndex == ForecastPeriod;
    const QString table = names.table(r.table);
    const auto newest = [&] {
        const std::optional<float> v = latestValue(s, table, names.column(table, r.column).value_or(r.column), r);
        row.hasNow = v.has_value();
        return v.value_or(0.0f);
    };
    if (forecast) {
        row.Location = m_t.gForecastLabels.value(r.slot);
        row.RCur = newest();
    } else {
        row.RCur = r.discrete ? (m_ctx.hs->isOn(g.DisplaySensorDevice.at(r.slot)) ? 1.0f : 0.0f) : newest();
        row.DataTable = r.table;
        row.FieldName = r.column;
        row.Database = g.DisplaySensorDatabase.at(r.slot);
        row.Location = r.label;
        row.DeviceType = r.type;
        row.DisplayOrder = 20 - r.type;
    }
    // The average (an on/off row's sum) is null only when the period held
    // no reading.
    row.hasPeriodValues = !stats->value(0).isNull();
    if (r.discrete) {
        row.RMin = float(onTimes.value(1));
        row.RMax = float(onTimes.value(0));
        row.RAve = number(stats->value(0));
    } else {
        row.RAve = number(stats->value(0)) / r.divisor;
        row.RMin = number(stats->value(1)) / r.divisor;
        row.RMax = number(stats->value(2)) / r.divisor;
    }
    row.aspKey = AspKeyOfLabel(row.Location, forecast);
    rangeOf(row, r);
    m_rows << row;
}

void Pass::rangeOf(const StatisticsRow &row, const SensorRead &r)
{
    const bool selected = !r.discrete && !ReadAspFlag(m_ctx, row.aspKey).isEmpty();
    float &typeMax = m_t.gTypeMax[r.type][r.axis];
    float &typeMin = m_t.gTypeMin[r.type][r.axis];
    if (selected) {
        typeMax = std::max(typeMax, row.RMax);
        if (row.RMin != 0 && row.RMin < typeMin)
            typeMin = row.RMin;
    } else if (typeMax == NoTypeMax) {
        m_t.LocalMax = std::max(m_t.LocalMax, row.RMax);
        if (row.RMin != 0 && row.RMin < m_t.LocalMin)
            m_t.LocalMin = row.RMin;
    }
}

void Pass::scale()
{
    m_t.gScaleMin = NoTypeMin;
    m_t.gScaleMax = NoTypeMax;
    for (int type = 0; type < ChartTypes; ++type) {
        for (int axis = 0; axis < Axes; ++axis) {
            float &mx = m_t.gTypeMax[type][axis];
            float &mn = m_t.gTypeMin[type][axis];
            if (mn > mx && mx != NoTypeMax)
                mn = 0;
            m_t.gScaleMax = std::max(m_t.gScaleMax, mx);
            m_t.gScaleMin = std::min(m_t.gScaleMin, mn);
        }
    }
    m_t.gScaleRange = m_t.gScaleMax == NoTypeMax ? m_t.LocalMax - m_t.LocalMin : m_t.gScaleMax - m_t.gScaleMin;
}

// Sorted by display order (forecast rows keep R1..R14); with two blocks,
// numbered 1, 3, 5 ... then 2, 4 ... so the left blocks take the first half.
void Pass::order()
{
    const bool forecast = m_t.gPeriodIndex == ForecastPeriod;
    auto byKey = [forecast](const StatisticsRow &a, const StatisticsRow &b) {
        return forecast ? a.FieldName < b.FieldName : a.DisplayOrder < b.DisplayOrder;
    };
    std::stable_sort(m_rows.begin(), m_rows.end(), byKey);
    if (m_t.gStatisticsColumns <= 1)
        return;
    int next = 1;
    bool rightHalf = false;
    for (StatisticsRow &row : m_rows) {
        if (!rightHalf && next > m_count) {
            rightHalf = true;
            next = 2;
        }
        row.Column = next;
        next += 2;
    }
    std::stable_sort(m_rows.begin(), m_rows.end(), [&byKey](const StatisticsRow &a, const StatisticsRow &b) {
        return a.Column != b.Column ? a.Column < b.Column : byKey(a, b);
    });
}

} // namespace

QList<DataSource> TrendDataSources(PluginContext &ctx)
{
    const SettingsVars &s = ctx.settings;
    QList<DataSource> sources{{s.Database, s.TemperatureTable, s.DateFieldName}};
    if (s.UseForecast)
        sources.append({s.DatabaseName, s.ForecastTable, QStringLiteral("Time")});
    return sources;
}

StatisticsTable StatisticsPass(PluginContext &ctx, TrendRequest &request, const QList<DataSource> &sources)
{
    return Pass(ctx, request).run(sources);
}
