// The mini graph of one statistics row: query, then strip.
#include "web/charts/minigraph.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "database/databaseconnection.h"
#include "platform/database/catalog.h"
#include "platform/database/integerfold.h"
#include "platform/database/session.h"
#include "web/charts/groupchartwork.h"
#include "web/framework/hostwebfiles.h"
#include "web/trends/fixtable.h"
#include "web/trends/trendstate.h"

#include <algorithm>
#include <cmath>
#include <memory>

using dbaccess::Dialect;
using platform::DatabaseError;

namespace {

// Replaces the configured date column name when graphSource is asked for the forecast table.
const QString kForecastDateColumn = QStringLiteral("Time");

// The whole hour a window bound names.
QVariant hourValue(const QDateTime &when)
{
    // Minutes and seconds are cut off, so a bound of 14:37 becomes 14:00. As the query compares
    // with < at the upper end, the hour that end falls in is left out.
    return Dialect::dateValue(QDateTime(when.date(), QTime(when.time().hour(), 0)));
}

bool windowApplies(const TrendRequest &t)
{
    // Equal bounds still count as a window. With the end before the start there is no date
    // condition, and the query runs over the whole table.
    return !(t.gEndDate < t.gStartDate);
}

// A whole number as the 16-bit integers of the strip hold it.
qint16 int16(double value)
{
    // CInt rounds to a whole number and raises when the result does not fit 16 bits. Image widths
    // go through here, so an oversized strip ends as a fault.
    return CInt(value);
}

// Wall-clock arithmetic, as the buckets are written.
QDateTime addUnits(const QDateTime &t, QChar unit, int n)
{
    // addDays keeps the time of day even where a day has 23 or 25 hours.
    if (unit == u'd')
        return t.addDays(n);
    // Anything but 'd' and 'h' is taken as minutes; GetMissingSamples lets only n, h and d
    // through.
    const qint64 seconds = qint64(n) * (unit == u'h' ? 3600 : 60);
    // The clock reading is relabelled as UTC for the sum, because UTC has no daylight saving jump.
    // One hour after 01:30 is then 02:30 by the clock face on every night. The next line turns the
    // result back into local time.
    const QDateTime wall = QDateTime(t.date(), t.time(), Qt::UTC).addSecs(seconds);
    return QDateTime(wall.date(), wall.time());
}

// The path goes into a single-quoted attribute as it is, so the caller must have escaped it. Strip
// does this once, when it sets m_base.
QString image(const QString &path, int width, int height)
{
    return QStringLiteral("<img SRC = '") + path + QStringLiteral("' width ='") + QString::number(width)
        + QStringLiteral("' height='") + QString::number(height) + QStringLiteral("'>");
}

// The strip of one row, run by run.
class Strip
{
public:
    // The context and the request are kept by reference and must outlive the object.
    // BuildGraphStrip meets this by using a temporary within one expression.
    Strip(PluginContext &ctx, const TrendRequest &request, const QDateTime &start, float rowMin, float rowMax)
        : m_ctx(ctx), m_t(request), m_start(start), m_rowMin(rowMin), m_rowMax(rowMax)
    {
        // Escaped: both are texts of settings and page state.
        m_base = HtmlText(m_t.gImageBase + ctx.settings.GraphColorBase);
    }

    // Meant for one call per object: the HTML collects in m_out, and a second call would append to
    // the first strip.
    QString build(const QList<GraphBucket> &buckets);

private:
    // Neighbouring buckets of equal height, drawn as one image. The colour is that of the first
    // bucket in the run.
    struct Run
    {
        int level = 0;
        int height = 0;
        // 0 means that no bucket has been added yet.
        int width = 0;
    };

    int level(float value) const;
    int height(float value) const;
    void gap(double buckets);
    void write(const Run &run);

    PluginContext &m_ctx;
    const TrendRequest &m_t;
    QDateTime m_start;
    float m_rowMin;
    float m_rowMax;
    QString m_base;
    // Whole pixels per bucket, set by build before anything is drawn.
    int m_bucketWidth = 0;
    QDateTime m_next; // when the next bucket is expected
    QString m_out;
};

// Colour level 0..16 as its image number: the scale's bottom 0, its top 256,
// above the top 240.
int Strip::level(float value) const
{
    // Checked first because the range is the divisor below.
    if (m_t.gScaleRange == 0)
        throw VbError(VbError::DivisionByZero);
    // With a scale of 0 to 32 and a range of 32, a value of 10 gives 16 * 10 / 32 = 5 and image
    // 80. A value of 32 gives 16 and image 256. A value of 40 is first replaced by 15 * 32 / 16 =
    // 30, which gives 15 and image 240.
    float l = value - m_t.gScaleMin;
    if (l < 0)
        l = 0;
    else if (value > m_t.gScaleMax)
        l = 15 * m_t.gScaleRange / 16;
    const qint32 k = CLng(std::floor(16.0f * l / m_t.gScaleRange));
    return 16 * (k % 17);
}

// Scales the value between the row's minimum and maximum. With a row of 10 to 20 and 40 vertical
// pixels, 13 becomes 12 pixels. The result is at least 1, so the row's minimum stays visible. The
// divisor must not be 0; build returns early for a row whose maximum does not exceed its minimum.
int Strip::height(float value) const
{
    const float h = (value - m_rowMin) * float(m_ctx.settings.MaxVerticalPixels) / (m_rowMax - m_rowMin);
    return std::max<int>(1, int16(RoundHalfEven(h)));
}

void Strip::gap(double buckets)
{
    // The product is rounded, not the bucket count, so a gap of 3 buckets at 4 pixels is one line
    // of 12 pixels.
    m_out += image(m_base + QStringLiteral("BLACK.JPG"), int16(double(m_bucketWidth) * buckets), 1);
}

void Strip::write(const Run &run)
{
    m_out += image(m_base + QString::number(run.level) + QStringLiteral(".JPG"), run.width, run.height);
}

QString Strip::build(const QList<GraphBucket> &buckets)
{
    // Comes before the division check, so a row without data gives an empty strip even when
    // gDataPoints is 0.
    if (buckets.isEmpty())
        return QString();
    if (m_t.gDataPoints == 0)
        throw VbError(VbError::DivisionByZero);
    // Rounded down: 500 pixels over 144 points give 3 pixels per bucket, and a full strip is then
    // 432 pixels wide.
    m_bucketWidth = int16(std::floor(double(m_t.gGraphPixels) / m_t.gDataPoints));
    m_next = m_start;
    // A row whose values are all alike has no height scale, and height would divide by 0. It gets
    // one flat line over the full graph width instead.
    if (m_rowMax - m_rowMin <= 0)
        return image(m_base + QStringLiteral("BLACK.JPG"), m_t.gGraphPixels, 1);

    // Stored hundredths become the unit of the scale and the row bounds: 2150 is 21.5.
    const auto valueOf = [](const GraphBucket &b) { return float(b.temp / 100); };
    // Measures the stretch before the first bucket and moves m_next to one bucket after it. A
    // first bucket earlier than the start gives a negative number and no gap.
    float m = GetMissingSamples(m_ctx, m_t, buckets.first().time, m_start, m_next);
    float g = std::floor(m);
    // The part of a bucket that cannot be drawn is saved for the next gap. A stretch of 2.5
    // buckets draws 2 and carries 0.5; a later stretch of 1.5 then draws 2.
    float carry = m - g;
    if (g > 0)
        gap(g);
    // Starts with the first bucket's height but width 0. The loop visits that bucket again, finds
    // the same height and adds its width there.
    Run pending{level(valueOf(buckets.first())), height(valueOf(buckets.first())), 0};
    for (const GraphBucket &b : buckets) {
        const float value = valueOf(b);
        const int h = height(value);
        // m_next is both the time measured from and the result. For the first bucket it already
        // lies one bucket ahead, so the answer is -1 and the stretch before it is not drawn twice.
        m = GetMissingSamples(m_ctx, m_t, b.time, m_next, m_next);
        if (m > 0) {
            m += carry;
            g = std::floor(m);
            carry = m - g;
            // The open run lies left of the gap, so it has to be written before the black line.
            if (pending.width > 0)
                write(pending);
            // The new run takes this bucket's height with width 0, so the comparison below matches
            // and adds the bucket's width exactly once.
            pending = Run{level(value), h, 0};
            gap(g);
        }
        if (h == pending.height) {
            // The sum passes through int16, so a run wider than 32767 pixels raises instead of
            // wrapping.
            pending.width = int16(double(pending.width) + m_bucketWidth);
        } else {
            // The height changed: the finished run goes out, and the new one starts with this
            // bucket already counted.
            write(pending);
            pending = Run{level(value), h, m_bucketWidth};
        }
    }
    // Inside the loop a run is written only when a gap or another height follows, so the last one
    // is still open here.
    if (pending.width > 0)
        write(pending);
    return m_out;
}

// A bucket text read back: "yyyy/MM/dd", optionally " HH:mm" and ":ss",
// taken apart by position (a format parse per row would cost more than the
// query); anything else through the general reader.
QDateTime bucketTime(const QVariant &v, groupchart::LocalHours &hours)
{
    // The view below points into this string, so the string must stay alive as long as the view is
    // used.
    const QString text = v.toString().trimmed();
    const QStringView t(text);
    const auto digits = [&t](qsizetype at, qsizetype n) {
        bool ok = false;
        const int value = t.mid(at, n).toInt(&ok);
        // -1 for text that is no number makes the date or time invalid, which sends the value to
        // the general reader.
        return ok ? value : -1;
    };
    const bool dateShape = t.size() >= 10 && t[4] == u'/' && t[7] == u'/';
    // Lengths 10, 16 and 19 are a date alone, a date with minutes and a date with seconds. Other
    // lengths skip the fast path.
    const bool clockShape = t.size() == 10 || (t.size() == 16 && t[10] == u' ' && t[13] == u':')
        || (t.size() == 19 && t[10] == u' ' && t[13] == u':' && t[16] == u':');
    if (dateShape && clockShape) {
        const QDate date(digits(0, 4), digits(5, 2), digits(8, 2));
        const QTime time = t.size() == 10 ? QTime(0, 0)
                                          : QTime(digits(11, 2), digits(14, 2), t.size() == 19 ? digits(17, 2) : 0);
        if (date.isValid() && time.isValid())
            return hours.at(date, time);
    }
    // Reached for another shape and also for a right shape with impossible parts, such as month
    // 13.
    return groupchart::RowDate(v, &hours);
}

// Finds the stored spelling without regard to case. nullopt means that the table is known but has
// no such column.
std::optional<QString> storedName(const QList<dbaccess::ColumnInfo> &columns, const QString &name)
{
    if (columns.isEmpty())
        return name; // no such table: the query says so
    const auto c = dbaccess::Catalog::findIn(columns, name, Qt::CaseInsensitive);
    return c ? std::optional<QString>(c->name) : std::nullopt;
}

// Only the two configured names lead to a connection; any other text raises before one is opened.
// If both settings hold the same name, the sensor database is taken.
dbaccess::ConnectionSpec databaseOf(PluginContext &ctx, const QString &database)
{
    if (database == ctx.settings.Database)
        return vorlanta::db::SensorDatabase(ctx);
    if (database == ctx.settings.DatabaseName)
        return vorlanta::db::ForecastDatabase(ctx);
    throw DatabaseError(DatabaseError::Kind::Connection, QStringLiteral("not a configured database: ") + database);
}

} // namespace

// The returned word is put into the SQL text unquoted, so only these fixed literals may come out
// and the caller's text never does.
std::optional<QString> GraphAggregate(const QString &aggregate)
{
    if (aggregate == QLatin1String("Min"))
        return QStringLiteral("MIN");
    if (aggregate == QLatin1String("Max"))
        return QStringLiteral("MAX");
    if (aggregate == QLatin1String("Avg") || aggregate == QLatin1String("None"))
        return QStringLiteral("AVG");
    return std::nullopt;
}

namespace {

// What every query of a strip shares: the table and date column as stored,
// the bucket expression over the date column and the window.
struct GraphSource
{
    QString table;
    // Empty when the catalog knows no such table.
    QList<dbaccess::ColumnInfo> columns;
    // The date column as asked for, kept for the error message when it is not found.
    QString dateName;
    // The stored spelling; nullopt when the table exists without that column.
    std::optional<QString> date;
    QString bucket;
    QString window; // " AND ..." or ""
    // Two values when window is set, in the order of its question marks, otherwise none.
    QVariantList binds;
};

GraphSource graphSource(PluginContext &ctx, const TrendRequest &request, dbaccess::Session &s, const QString &table)
{
    const TrendRequest &t = request;
    GraphSource src;
    dbaccess::Catalog catalog(s);
    src.table = catalog.resolveTable(table);
    src.columns = catalog.columns(src.table);
    // The test for an empty setting keeps an empty table name from counting as the forecast table.
    const bool forecast = !ctx.settings.ForecastTable.isEmpty() && table == ctx.settings.ForecastTable;
    src.dateName = forecast ? kForecastDateColumn : ctx.settings.DateFieldName;
    src.date = storedName(src.columns, src.dateName);
    // Falls back to the asked name so that the SQL can still be put together. Callers check
    // src.date before they run it.
    const QString date = src.date.value_or(src.dateName);
    src.bucket = s.dialect().bucketExpression(t.BucketExpression, date);
    if (windowApplies(t)) {
        const QString d = Dialect::quote(date);
        // The text begins with " AND " so that it can follow another condition.
        // MiniGraphReads::buckets relies on exactly this beginning when it cuts it off.
        src.window = QStringLiteral(" AND ") + d + QStringLiteral(" >= ? AND ") + d + QStringLiteral(" < ?");
        src.binds << hourValue(t.gStartDate) << hourValue(t.gQueryEndDate);
    }
    return src;
}

// Column 0 of the row is the bucket, `at` the aggregate. An unreadable bucket raises, since the
// bucket's place in the strip depends on its time.
GraphBucket bucketOf(const dbaccess::Row &row, int at, groupchart::LocalHours &hours)
{
    const QDateTime time = bucketTime(row.value(0), hours);
    if (!time.isValid())
        throw VbError(VbError::TypeMismatch, QStringLiteral("bucket is no date: ") + row.value(0).toString());
    return GraphBucket{time, row.value(at).isNull() ? 0.0 : row.value(at).toDouble()};
}

} // namespace

std::optional<QList<GraphBucket>> ReadGraphBuckets(PluginContext &ctx, const TrendRequest &request, dbaccess::Session &s,
                                                   const QString &table, const QString &sqlAggregate,
                                                   const QString &column)
{
    const GraphSource src = graphSource(ctx, request, s, table);
    const std::optional<QString> value = storedName(src.columns, column);
    const QString v = Dialect::quote(value.value_or(column));
    // The condition <> 0 drops null readings as well as zeros, because a comparison with null is
    // not true. It also gives the window's leading AND something to follow.
    QString sql = QStringLiteral("SELECT ") + src.bucket + QStringLiteral(" AS ") + Dialect::quote(ctx.settings.DateFieldName)
        + QStringLiteral(", ") + sqlAggregate + QLatin1Char('(') + v + QStringLiteral(") AS ")
        + Dialect::quote(QStringLiteral("Temp")) + QStringLiteral(" FROM ") + Dialect::quote(src.table)
        + QStringLiteral(" WHERE ") + v + QStringLiteral(" <> 0") + src.window + QStringLiteral(" GROUP BY ")
        + src.bucket + QStringLiteral(" ORDER BY ") + src.bucket;
    if (ctx.settings.DebugLog)
        LogDebug(ctx, QStringLiteral("DrawGraph Query=") + sql);

    // At most two runs. Only a DatabaseError is handled here; other exceptions go to the caller.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            // SQLite would read a quoted unknown name as a text.
            if (!value || !src.date)
                throw DatabaseError(DatabaseError::Kind::MissingColumn,
                                    QStringLiteral("no such column: ") + (value ? src.dateName : column));
            // Created anew in each attempt, so rows delivered before a failure are not doubled by
            // the second run.
            QList<GraphBucket> out;
            groupchart::LocalHours hours;
            s.queryEach(sql, src.binds, [&](const dbaccess::Row &row) { out.append(bucketOf(row, 1, hours)); });
            return out;
        } catch (const DatabaseError &e) {
            if (e.kind() == DatabaseError::Kind::MissingColumn || attempt == 1)
                break;
            FixTable(ctx, s, src.table, value.value_or(column), e);
        }
    }
    if (ctx.settings.DebugLog)
        LogDebug(ctx, QStringLiteral("Draw Graph SQL Error"));
    // nullopt marks a failed read, while a query that found nothing returns an empty list.
    return std::nullopt;
}

namespace {

// The mini-graph columns of the loaded group in `table`, as stored, the
// asked column first.
QStringList pageColumns(const TrendRequest &request, const GraphSource &src, const QString &database,
                               const QString &table, const QString &column)
{
    // The column must exist in the catalog, or this dereferences an empty optional; buckets checks
    // that before it calls. Callers also rely on the asked column being first.
    QStringList out{*storedName(src.columns, column)};
    const TrendGroup &g = request.group;
    // The smaller of the two counts is the limit, so a count larger than the group cannot read
    // past its end.
    for (int i = 0; i < std::min<int>(g.DisplaySensorCount, g.size()); ++i) {
        const qint16 type = g.DisplaySensorType.at(i);
        if (type == trends::DiscreteChartType || type == trends::ThermochronChartType
            || g.DisplaySensorDatabase.at(i) != database || g.DisplaySensorTable.at(i) != table)
            continue;
        const std::optional<QString> stored = storedName(src.columns, g.DisplaySensorField.at(i));
        // A sensor whose column is missing, already listed or no plain identifier is left out, so
        // that it does not spoil the shared query for the others.
        if (stored && !out.contains(*stored) && Dialect::isValidIdentifier(*stored))
            out << *stored;
    }
    return out;
}

} // namespace

namespace {

// The folds of the window `key` that the statistics pass handed on, taken
// from the request; none when there are none, when they lack `column`, or
// when rows came or were rewritten since or they are a minute old.
std::shared_ptr<const dbaccess::HandedWindow> takeHandedWindow(PluginContext &ctx, TrendRequest &request,
                                                               const QString &key, const QVariant &newestId,
                                                               const QString &column)
{
    // A reference, so the erase below changes the request itself.
    auto &windows = request.PageWindows;
    const auto it = std::find_if(windows.begin(), windows.end(), [&key](const auto &w) { return w->key == key; });
    if (it == windows.end())
        return nullptr;
    // Copied before the erase, which destroys the list's own pointer.
    const std::shared_ptr<const dbaccess::HandedWindow> w = *it;
    // Removed before the checks: a window is offered once, and one that fails them is not tried
    // again.
    windows.erase(it);
    const QDateTime now = ctx.now();
    // An empty table has no newest ID and counts as 0.
    const qint64 newest = newestId.isNull() ? 0 : newestId.toLongLong();
    // A read time ahead of now, as after the clock was set back, is refused. An age of 59 seconds
    // passes, 60 does not.
    if (w->newestId != newest || w->rowsRewritten != ctx.database.RowsRewritten || !(w->readAt <= now)
        || w->readAt.secsTo(now) >= 60 || !w->columns.contains(column) || !w->folds || !w->folds->buckets)
        return nullptr;
    return w;
}

} // namespace

// Replaces everything held. It is called only after a complete read, so a half-filled set is never
// served.
void MiniGraphReads::keep(const QString &key, const QString &table, const QList<dbaccess::ColumnInfo> &catalog,
                          const QVariant &newestId, const QDateTime &readAt,
                          const QHash<QString, QList<GraphBucket>> &columns)
{
    m_key = key;
    m_table = table;
    m_catalog = catalog;
    m_newestId = newestId;
    m_readAt = readAt;
    m_columns = columns;
}

std::optional<QList<GraphBucket>> MiniGraphReads::buckets(PluginContext &ctx, TrendRequest &request,
                                                          dbaccess::Session &s, const QString &database,
                                                          const QString &table, const QString &sqlAggregate,
                                                          const QString &column)
{
    try {
        const TrendRequest &t = request;
        const dbaccess::BucketSpec &b = t.BucketExpression;
        // Everything that decides which rows and groups a read returns. The column is left out on
        // purpose, since one read holds several. The separators keep the text from ever being
        // empty, so a cleared m_key matches nothing.
        const QString key = QStringList{database, table, sqlAggregate, ctx.settings.DateFieldName,
                                        ctx.settings.ForecastTable, QString(b.unit), QString::number(b.size),
                                        QString::number(int(b.profile)), QString::number(int(b.clock)),
                                        windowApplies(t) ? Dialect::dateText(t.gStartDate) : QString(),
                                        windowApplies(t) ? Dialect::dateText(t.gQueryEndDate) : QString()}
                                .join(QLatin1Char('|'));
        const QDateTime now = ctx.now();
        const bool fresh = key == m_key && m_readAt <= now && m_readAt.secsTo(now) < 60;
        // The newest ID tells whether rows came since; it is one look at
        // the key's index.
        const auto newest = [&s](const QString &stored) {
            // Both names go in with a single arg call, so a percent sign in the first is not taken
            // for a placeholder.
            return s.scalar(QStringLiteral("SELECT Max(%1) FROM %2")
                                .arg(Dialect::quote(QStringLiteral("ID")), Dialect::quote(stored)))
                .value_or(QVariant());
        };
        if (fresh) {
            // The query for the newest ID comes last and runs only when the column is held. A
            // column the earlier read did not include falls through to a new read that starts with
            // it.
            const std::optional<QString> stored = storedName(m_catalog, column);
            if (stored && m_columns.contains(*stored) && newest(m_table) == m_newestId)
                return m_columns.value(*stored);
        }
        // Forgotten before the new read, so any early exit below leaves nothing old behind.
        m_key.clear();
        m_columns.clear();
        const GraphSource src = graphSource(ctx, t, s, table);
        if (src.columns.isEmpty() || !src.date || !storedName(src.columns, column))
            return std::nullopt; // the row's own query finds and handles the fault
        // Asked before the rows are read. A row that arrives in between raises the newest ID, and
        // the next strip then reads again instead of using a set that may lack it.
        const QVariant newestId = newest(src.table);
        const QStringList columns = pageColumns(t, src, database, table, column);
        QHash<QString, QList<GraphBucket>> read;
        groupchart::LocalHours hours;
        if (const auto handed = takeHandedWindow(ctx, request, dbaccess::WindowReadKey(database, src.table, *src.date, b, src.binds),
                                                 newestId, columns.first())) {
            // The statistics pass read this window a moment ago.
            if (ctx.settings.DebugLog)
                LogDebug(ctx, QStringLiteral("DrawGraph strips from the statistics read of ") + src.table);
            // The folds can answer for any of the aggregates, which is why the window's key does
            // not name one.
            const QList<dbaccess::Row> rows = handed->folds->groupedRows(sqlAggregate, true);
            for (const QString &c : columns) {
                // The position counts among the handed columns, not the page's. The value is one
                // further on, because column 0 is the bucket.
                const qsizetype at = handed->columns.indexOf(c);
                if (at < 0)
                    continue; // left to a read of its own
                // Creates the entry even if no row follows, so a column without readings is
                // remembered as empty and not read again.
                QList<GraphBucket> &out = read[c];
                for (const dbaccess::Row &row : rows) {
                    if (!row.value(at + 1).isNull())
                        out.append(bucketOf(row, int(at) + 1, hours));
                }
            }
            keep(key, src.table, src.columns, newestId, now, read);
            return m_columns.value(columns.first());
        }
        QStringList parts;
        // NULLIF turns zeros into nulls, which aggregates skip, so each column drops its own zeros
        // without losing the row for the others. Readings of 0, 2000 and 2200 average 2100, as
        // they do in the single-column query.
        for (const QString &c : columns)
            parts << sqlAggregate + QStringLiteral("(NULLIF(") + Dialect::quote(c) + QStringLiteral(", 0))");
        // mid(4) cuts " AND" off and leaves the blank, so the first date condition follows WHERE
        // directly.
        const QString where = src.window.isEmpty() ? QString() : QStringLiteral(" WHERE") + src.window.mid(4);
        // Grouped by the dialect's cheaper key (the same groups as the
        // bucket text, which is made once per group) and ordered by the text.
        const Dialect::BucketGrouping grouping = s.dialect().bucketGrouping(t.BucketExpression, *src.date);
        const QString sql = QStringLiteral("SELECT ") + grouping.select + QStringLiteral(", ") + parts.join(QStringLiteral(", "))
            + QStringLiteral(" FROM ") + Dialect::quote(src.table) + where + QStringLiteral(" GROUP BY ") + grouping.groupBy
            + QStringLiteral(" ORDER BY 1");
        if (ctx.settings.DebugLog)
            LogDebug(ctx, QStringLiteral("DrawGraph Query=") + sql);
        // An empty list for each column makes one without readings count as read.
        for (const QString &c : columns)
            read.insert(c, {});
        // Serves both ways of reading below: column 0 is the bucket, and value k + 1 belongs to
        // columns[k].
        const auto take = [&](const dbaccess::Row &row) {
            for (int k = 0; k < columns.size(); ++k) {
                // A bucket without a non-zero reading of a column is no
                // bucket of its strip.
                if (!row.value(k + 1).isNull())
                    read[columns.at(k)].append(bucketOf(row, k + 1, hours));
            }
        };
        QStringList quoted;
        for (const QString &c : columns)
            quoted << Dialect::quote(c);
        // The fold is tried first. Without a result the SQL text above runs, with the same columns
        // in the same order.
        const std::optional<QList<dbaccess::Row>> folded = dbaccess::FoldGroupedRows(
            s, {Dialect::quote(src.table), Dialect::quote(*src.date), grouping, quoted, where, src.binds, sqlAggregate, true},
            t.BucketExpression);
        if (folded) {
            for (const dbaccess::Row &row : std::as_const(*folded))
                take(row);
        } else {
            s.queryEach(sql, src.binds, take);
        }
        keep(key, src.table, src.columns, newestId, now, read);
        return m_columns.value(columns.first());
    } catch (const std::exception &e) {
        // Whatever was held is dropped, and nullopt sends DrawGraph to the single-column query.
        m_key.clear();
        m_columns.clear();
        if (ctx.settings.DebugLog)
            LogDebug(ctx, QStringLiteral("DrawGraph strips read one by one: ") + ErrorDescription(e));
        return std::nullopt;
    }
}

QString BuildGraphStrip(PluginContext &ctx, const TrendRequest &request, const QList<GraphBucket> &buckets,
                        const QDateTime &stripStart, float rowMin, float rowMax)
{
    return Strip(ctx, request, stripStart, rowMin, rowMax).build(buckets);
}

float GetMissingSamples(PluginContext &ctx, const TrendRequest &request, const QDateTime &sampleTime,
                        const QDateTime &since, QDateTime &nextBucketTime)
{
    try {
        const TrendRequest &t = request;
        // value answers an index outside the list with an empty text, which the next check
        // refuses. The length is tested as well, because contains alone would accept "" and "nh".
        const QString unitText = t.gBucketUnit.value(t.gPeriodIndex);
        if (unitText.size() != 1 || !QStringLiteral("nhd").contains(unitText))
            throw VbError(VbError::InvalidCall, QStringLiteral("bucket unit '%1'").arg(unitText));
        const QChar unit = unitText.at(0);
        const qint16 size = t.gBucketSize.value(t.gPeriodIndex);
        // Also catches an index outside the list of sizes, for which value answers 0.
        if (size == 0)
            throw VbError(VbError::DivisionByZero);
        // Divided as floats to keep parts of a bucket: 25 minutes at a size of 10 are 2.5.
        const float result = float(groupchart::DateDiff(unit, since, sampleTime)) / float(size);
        // Must stay after the difference: the strip passes the same variable as since and
        // nextBucketTime, and an earlier assignment would change the start being measured.
        nextBucketTime = addUnits(sampleTime, unit, size);
        return result;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" GetMissingSamples:"), e);
        // 0 reads as no gap, so the strip goes on without a black line at this point.
        return 0;
    }
}

QString DrawGraph(PluginContext &ctx, TrendRequest &request, const QString &database, const QString &table,
                  const QString &aggregate, const QString &column, float rowMin, float rowMax, MiniGraphReads *reads)
{
    if (ctx.settings.UseSQL)
        return QString();
    // Settled before a session is opened, so a refused text costs no connection.
    const std::optional<QString> sqlAggregate = GraphAggregate(aggregate);
    if (!sqlAggregate) {
        // The text comes from outside, so only its first 40 characters reach the log.
        LogMessage(ctx, kLogSource, QStringLiteral(" DrawGraph: refused aggregate '%1'").arg(aggregate.left(40)));
        return QString();
    }
    try {
        // Inside the try, so an unknown database name or a failed connection is logged and gives
        // an empty strip.
        dbaccess::Session session(databaseOf(ctx, database));
        std::optional<QList<GraphBucket>> buckets;
        if (reads)
            buckets = reads->buckets(ctx, request, session, database, table, *sqlAggregate, column);
        // Only nullopt leads here. An empty list from the shared read is an answer and is not
        // asked for again.
        if (!buckets)
            buckets = ReadGraphBuckets(ctx, request, session, table, *sqlAggregate, column);
        if (!buckets)
            return QString();
        const TrendRequest &t = request;
        // Without a window there is no start to measure from, so the stretch before the first
        // bucket counts from this fixed day.
        const QDateTime start = windowApplies(t) ? t.gStartDate : QDateTime(QDate(2000, 1, 1), QTime(0, 0));
        return BuildGraphStrip(ctx, t, *buckets, start, rowMin, rowMax);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" DrawGraph:"), e);
        return QString();
    }
}
