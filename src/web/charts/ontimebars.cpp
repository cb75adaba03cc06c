// On-time per hour or day of on/off tables: the Duration column, the
// grouping query and the three readers of its sums.
#include "web/charts/ontimebars.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "database/databaseconnection.h"
#include "database/sensortables.h"
#include "platform/database/catalog.h"
#include "web/charts/groupchartwork.h"
#include "web/charts/wallclock.h"

#include <cmath>
#include <limits>

namespace {

using dbaccess::Dialect;

const QString DurationField = QStringLiteral("Duration");
constexpr qint32 HourSeconds = 3600;
constexpr qint32 DaySeconds = 86400;

// Periods from Week on count on-time per day, the shorter ones per hour.
bool daily(qint16 periodIndex)
{
    // The same test picks the SQL key and the group's length, so the two must stay in step: an
    // hourly key goes with 3600 seconds, a daily one with 86400.
    return periodIndex >= 7;
}

qint32 groupSeconds(qint16 periodIndex)
{
    return daily(periodIndex) ? DaySeconds : HourSeconds;
}

QVariant hourValue(const QDateTime &t)
{
    // Minutes and seconds are cut off, so 14:37 becomes 14:00. Used as an upper bound, this leaves
    // out the hour that has begun.
    return Dialect::dateValue(QDateTime(t.date(), QTime(t.time().hour(), 0)));
}

qint16 to16(double v)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    // The cast below would drop a fraction, so callers round first.
    if (!(v <= std::numeric_limits<qint16>::max() && v >= std::numeric_limits<qint16>::min()))
        throw VbError(VbError::Overflow);
    return qint16(v);
}

// Stored spellings of an on/off table and its columns, quoted.
struct OnOffNames
{
    QString table;      // as stored, unquoted
    QString dateColumn; // as stored, unquoted
    QString date, id, state, duration;
};

OnOffNames storedNames(dbaccess::Session &s, const QString &table, const QString &dateColumn)
{
    dbaccess::Catalog catalog(s);
    OnOffNames n;
    n.table = catalog.resolveTable(table);
    // The indexes used below follow the order of the names in this list; change both together.
    const QStringList cols = vorlanta::db::ResolveColumns(
        catalog.columns(n.table), {dateColumn, QStringLiteral("ID"), QStringLiteral("Discrete"), DurationField});
    n.dateColumn = cols[0];
    n.date = Dialect::quote(cols[0]);
    n.id = Dialect::quote(cols[1]);
    n.state = Dialect::quote(cols[2]);
    n.duration = Dialect::quote(cols[3]);
    return n;
}

// Seconds per unit of the period table's bucket units.
qint32 unitSeconds(const QString &unit)
{
    if (unit == QLatin1String("n"))
        return 60;
    if (unit == QLatin1String("h"))
        return HourSeconds;
    if (unit == QLatin1String("d"))
        return DaySeconds;
    throw VbError(VbError::InvalidCall, QStringLiteral("bucket unit ") + unit);
}

// Writes `w` into `count` buckets from `at` on, stopping at the array's end;
// `at` ends past the last bucket written (or tried).
void writeRun(chart::Values &values, qint64 &at, qint64 count, qint32 w)
{
    // The position moves along with the writing, and callers rely on it afterwards to know where
    // the run ended.
    for (qint64 k = 0; k < count && at < values.size(); ++k, ++at)
        values[qsizetype(at)] = w;
}

// What one group hands to the next: cap is the most a bucket may show, per the number of buckets a
// group covers, next the bucket after the last run, and carry the on-time not yet placed.
struct Fill
{
    qint32 cap = 0;
    qint64 per = 1;
    qint64 next = 0;
    qint32 carry = 0;
};

// One group of the fill: the carry of the groups before it, then its own
// on-time from its first bucket on.
void fillGroup(Fill &f, chart::Values &values, qint64 first, qint16 v)
{
    const qint64 top = values.size() - 1;
    // Example with cap 3600 and one bucket per group: a group of 9000 at bucket 2 writes 3600 and
    // leaves a carry of 5400 with next at 3. If the next group is 100 at bucket 4, bucket 3 takes
    // 3600 of the carry, and the remaining 1800 joins the group, which becomes 1900. The loop ends
    // even with a cap of 0, because next advances each time.
    while (f.carry > 0) {
        if (f.next >= first) {
            v = to16(double(v) + f.carry);
            f.carry = 0;
        } else if (f.next > top) {
            f.carry = 0; // no bucket left for it
        } else {
            const qint32 w = std::min(f.carry, f.cap);
            f.carry -= w;
            writeRun(values, f.next, f.per, w);
        }
    }
    qint32 w = v;
    // The carry is 0 here, since the loop above ends only then, so the new remainder can be
    // assigned rather than added.
    if (v > f.cap) {
        w = f.cap;
        f.carry = v - f.cap;
    }
    // writeRun advances first past the group's own buckets; only then is it stored as the place
    // where the carry goes on.
    writeRun(values, first, f.per, w);
    f.next = first;
}

} // namespace

void BarChartDuration(PluginContext &ctx, dbaccess::Session &s, const QString &table, const QString &dateColumn,
                      const QDateTime &start)
{
    // Declared outside the try so that the handler can log the statement last built.
    QString sql;
    try {
        const QString stored = dbaccess::Catalog(s).resolveTable(table);
        // The column has to be there before storedNames looks up its stored spelling.
        if (!FieldExistsBar(ctx, ctx.settings.Database, stored, DurationField))
            AddFieldBar(ctx, ctx.settings.Database, stored, DurationField);
        const OnOffNames n = storedNames(s, stored, dateColumn);
        // Descending ID breaks ties between equal dates, so rows of the same second keep a fixed
        // order and the earlier ones get a Duration of 0.
        sql = QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 >= ? AND %4 IS NULL ORDER BY %2 DESC, %1 DESC")
                  .arg(n.id, n.date, Dialect::quote(n.table), n.duration);
        const QList<dbaccess::Row> rows = s.query(sql, {hourValue(start)});
        // Newest first: each row lasted until the row read before it.
        QList<dbaccess::Row> updates;
        updates.reserve(rows.size());
        std::optional<qint64> later;
        for (const dbaccess::Row &r : rows) {
            const std::optional<qint64> when = wallclock::secondsOf(r.value(1));
            if (!when)
                throw VbError(VbError::TypeMismatch, QStringLiteral("unreadable date ") + r.value(1).toString());
            // For rows at 10:05:00, 10:00:30 and 10:00:00, the first gets no entry, the second 270
            // and the third 30. The values stand in the order of the UPDATE's placeholders,
            // Duration and then ID.
            if (later)
                updates << dbaccess::Row{CLng(double(*later - *when)), r.value(0)};
            later = when;
        }
        // With only the newest row open there is nothing to write. It stays NULL and is read again
        // by a later call, once a newer row can close it.
        if (updates.isEmpty())
            return;
        sql = QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?").arg(Dialect::quote(n.table), n.duration, n.id);
        // The transaction opens only after every date has been read, so an unreadable one ends the
        // routine with no row updated.
        dbaccess::Transaction tx(s);
        s.execBatch(sql, updates);
        tx.commit();
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("BarChartDuration ") + sql, e);
    }
}

GroupingQuery GetGrouping(PluginContext &ctx, dbaccess::Session &s, const QString &table, qint16 periodIndex,
                          const QString &dateColumn, const QDateTime &start, const QDateTime &end)
{
    try {
        const OnOffNames n = storedNames(s, table, dateColumn);
        const QString key = s.dialect().hourOrDayKeySql(n.dateColumn, !daily(periodIndex));
        GroupingQuery q;
        // The arguments go in with one call, which replaces all markers in a single pass; percent
        // signs inside the key's SQL are therefore not taken for markers. Ordering by the key is
        // ordering by time, as it runs from year down to hour.
        q.sql = QStringLiteral("SELECT %1 AS \"StartDate\", SUM(%2) AS \"SumDur\" FROM %3 WHERE (%4 >= ?) AND (%4 < ?)"
                               " AND (%5 = 1) AND (%2 IS NOT NULL) GROUP BY %1 ORDER BY %1")
                    .arg(key, n.duration, Dialect::quote(n.table), n.date, n.state);
        q.binds = {hourValue(start), hourValue(end)};
        if (ctx.settings.DebugLog)
            LogDebug(ctx, QStringLiteral("GetGrouping SQL=") + q.sql);
        return q;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("GetGrouping"), e);
        return {};
    }
}

QList<qint32> BarChartDurationMaxMin(PluginContext &ctx, dbaccess::Session &s, const QString &table,
                                     const QString &dateColumn, qint16 periodIndex, const QDateTime &start,
                                     const QDateTime &end)
{
    try {
        const GroupingQuery q = GetGrouping(ctx, s, table, periodIndex, dateColumn, start, end);
        // GetGrouping has already logged its failure and reports it only through the empty text.
        // Throwing here turns that into this routine's own empty result.
        if (q.sql.isEmpty())
            throw VbError(VbError::InvalidCall, QStringLiteral("no grouping query"));
        qint32 largest = 0;
        // A start value above any expected sum; if it is still there after the query, no group
        // came and both extremes become 0.
        qint32 smallest = 999999999;
        s.queryEach(q.sql, q.binds, [&](const dbaccess::Row &r) {
            const qint32 v = CLng(r.value(1).toDouble());
            largest = std::max(largest, v);
            smallest = std::min(smallest, v);
        });
        if (smallest == 999999999)
            smallest = largest;
        // A row's whole Duration counts in the group it starts in, so a sum can exceed the group:
        // five hours on from 23:00 give hour 23 a sum of 18000, capped to 3600.
        const qint32 cap = groupSeconds(periodIndex);
        return {std::min(largest, cap), std::min(smallest, cap)};
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("BarChartDurationMaxMin"), e);
        return {};
    }
}

qint32 BarChartMax(PluginContext &ctx, dbaccess::Session &s, const QList<DiscreteProperty> &series,
                   const QString &dateColumn, qint16 periodIndex, const QDateTime &start, const QDateTime &end)
{
    try {
        qint32 largest = 0;
        for (const DiscreteProperty &d : series) {
            // The Durations must be filled before they are summed. A failure in this call is
            // logged there and does not stop the loop, whereas empty extremes below end it with 0
            // instead of a partial maximum.
            BarChartDuration(ctx, s, d.FieldName, dateColumn, start);
            const QList<qint32> extremes = BarChartDurationMaxMin(ctx, s, d.FieldName, dateColumn, periodIndex, start, end);
            if (extremes.isEmpty())
                throw VbError(VbError::SubscriptOutOfRange);
            largest = std::max(largest, extremes.first());
        }
        return largest;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("BarChartMax"), e);
        return 0;
    }
}

bool PopulateBarChart(PluginContext &ctx, const TrendRequest &request, dbaccess::Session &s, const QString &table,
                      const QString &dateColumn, qint16 periodIndex, const QDateTime &start, const QDateTime &end,
                      chart::Values &values, qint32 divisor, qint32 largestOnTime)
{
    // Kept outside the try, so the answer stays true when a later group fails after the query has
    // returned rows.
    bool had = false;
    try {
        const TrendRequest &t = request;
        // Both lists are read at this index, so the shorter one sets the limit.
        groupchart::CheckIndex(periodIndex, std::min(t.gBucketSize.size(), t.gBucketUnit.size()));
        const float size = float(t.gBucketSize.at(periodIndex));
        const QString unit = t.gBucketUnit.at(periodIndex);
        const qint32 length = groupSeconds(periodIndex);
        // The negated comparison also refuses a NaN size. Both values are divisors below.
        if (divisor == 0 || !(size > 0))
            throw VbError(VbError::DivisionByZero);
        Fill f;
        f.cap = std::min(CLng(RoundHalfEven(double(length) / divisor)), largestOnTime);
        // Buckets one group spans, rounded up and at least 1: an hour in 10-minute buckets gives
        // 3600 / 600 = 6, in 2-hour buckets 0.5 and so 1. Each bucket of the run gets the same
        // value.
        f.per = std::max<qint64>(1, qint64(std::ceil(double(length) / (double(size) * unitSeconds(unit)))));
        const GroupingQuery q = GetGrouping(ctx, s, table, periodIndex, dateColumn, start, end);
        if (q.sql.isEmpty())
            throw VbError(VbError::InvalidCall, QStringLiteral("no grouping query"));
        const QList<dbaccess::Row> groups = s.query(q.sql, q.binds);
        had = !groups.isEmpty();
        groupchart::LocalHours hours;
        for (const dbaccess::Row &g : groups) {
            QString key = g.value(0).toString();
            // Only hourly keys contain a space; they end in a bare hour and get minutes to form a
            // full time.
            if (key.contains(QLatin1Char(' ')))
                key += QStringLiteral(":00");
            const QDateTime when = groupchart::RowDate(key, &hours);
            if (!when.isValid())
                throw VbError(VbError::TypeMismatch, QStringLiteral("group key ") + key);
            // The query starts at the full hour, so the first group may lie before start. With
            // start 14:37 and 10-minute buckets, a 14:00 group gives -37 / 10, floored to -4, and
            // is moved to bucket 0 when passed on.
            const qint16 first =
                to16(std::floor(double(groupchart::DateDiff(unit.at(0), start, when)) / double(size)));
            // The sum is turned into chart units before the range check: 5400 seconds with a
            // divisor of 60 become 90. A result beyond 16 bits ends the fill, and buckets already
            // written keep their values.
            const qint16 v = to16(RoundHalfEven(g.value(1).toDouble() / divisor));
            fillGroup(f, values, std::max<qint16>(first, 0), v);
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("PopulateBarChart"), e);
    }
    return had;
}
