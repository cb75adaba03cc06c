// Windows and grouped queries folded while reading.
#include "platform/database/integerfold.h"

#include <algorithm>
#include <map>
#include <vector>

namespace dbaccess {

// The average over 0, 0, 3, 5 is 8 / 4 = 2 with the 0s and 8 / 2 = 4 with skipZero. A count of 0
// gives a null QVariant, as AVG over no values does.
QVariant ZeroSplitFold::avg(bool skipZero) const
{
    // The 0s add nothing to the sum, only to the count.
    const qint64 count = m_nonZero.count() + (withZeros(skipZero) ? m_zeros : 0);
    return count ? QVariant(double(m_nonZero.sum()) / double(count)) : QVariant();
}

QVariant ZeroSplitFold::min(bool skipZero) const
{
    // With no 0 to take in, the other numbers decide alone, and none of them at all gives a null
    // QVariant.
    if (!withZeros(skipZero))
        return m_nonZero.min();
    // The 0s were only counted, so they join the comparison here: 3 and 5 beside a 0 give 0, -2
    // beside a 0 gives -2, and 0s alone give 0.
    return QVariant(qlonglong(m_nonZero.count() ? std::min<qint64>(m_nonZero.min().toLongLong(), 0) : 0));
}

QVariant ZeroSplitFold::max(bool skipZero) const
{
    if (!withZeros(skipZero))
        return m_nonZero.max();
    // The mirror of min: -4 and -1 beside a 0 give 0, while 7 beside a 0 stays 7.
    return QVariant(qlonglong(m_nonZero.count() ? std::max<qint64>(m_nonZero.max().toLongLong(), 0) : 0));
}

// The comparison is case-sensitive, and whatever is not exactly MIN or MAX is averaged.
QVariant ZeroSplitFold::aggregate(const QString &sqlAggregate, bool skipZero) const
{
    if (sqlAggregate == QLatin1String("MIN"))
        return min(skipZero);
    if (sqlAggregate == QLatin1String("MAX"))
        return max(skipZero);
    return avg(skipZero);
}

// Falls back in two steps: a row that cannot be grouped here gives up the buckets alone, while a
// value that is no whole number gives up the entire read. Only Unfit is caught, so errors of the
// session reach the caller.
std::optional<WindowFolds> FoldWindow(Session &s, const WindowQuery &q)
{
    if (s.provider() != Provider::SQLite)
        return std::nullopt;
    // Thrown out of the row callback to stop the read early.
    struct Unfit
    {
    };
    struct Group
    {
        QByteArray firstDate; // the least date text as UTF-8, as MIN (bytewise) gives it
        std::vector<ZeroSplitFold> folds;
    };
    const bool grouped = q.grouping.has_value();
    const bool keyedHere = grouped && q.bucket;
    if (q.bucketsOnly && (!grouped || (keyedHere && q.bucket->profile != BucketProfile::None)))
        return std::nullopt; // keyed by the database alone
    // The date first, then the columns, then the key the database computes.
    const bool dated = grouped || q.eachRow;
    // The order of the terms fixes the indexes used below: with a date and three columns the date
    // is 0, the columns are 1 to 3 and a key from the database is 4. Without a date the columns
    // start at 0.
    QStringList terms;
    if (dated)
        terms << q.date;
    terms << q.columns;
    if (grouped && !keyedHere)
        terms << q.grouping->groupBy;
    QString sql = QStringLiteral("SELECT ") + terms.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + q.table
        + q.where;
    // The sort is paid for only when another reader needs the rows in date order.
    if (q.eachRow)
        sql += QStringLiteral(" ORDER BY ") + q.date;
    const int n = int(q.columns.size());
    const int dateAt = 0;
    const int first = dated ? 1 : 0;
    const int keyAt = first + n;
    WindowFolds out;
    out.window.resize(size_t(n));
    std::map<qint64, Group> groups;
    bool bucketsFit = grouped;
    // Neighbouring rows often share a bucket, so the last group is kept to spare the map lookup.
    // The pointer survives later insertions because a std::map does not move its elements.
    Group *last = nullptr;
    qint64 lastKey = 0;
    try {
        s.queryRows(sql, q.binds, [&](const RowView &row) {
            Group *group = nullptr;
            if (bucketsFit) {
                const std::optional<qint64> key = keyedHere ? std::nullopt : row.integer(keyAt);
                const QByteArrayView date = row.utf8(dateAt);
                const std::optional<qint64> keyOf = keyedHere ? Dialect::sqliteBucketKeyOf(*q.bucket, date) : key;
                if (!keyOf || date.isNull()) {
                    // Grouped here it could differ from the database (a key
                    // that is no integer, a date that is no text or not of
                    // the shape keyed here): the window alone is folded on.
                    if (q.bucketsOnly)
                        throw Unfit();
                    // Later rows no longer try to group. The pointer is reset together with the
                    // map, as its group is gone.
                    bucketsFit = false;
                    groups.clear();
                    last = nullptr;
                } else {
                    if (!last || *keyOf != lastKey) {
                        Group &g = groups[*keyOf];
                        // A group just made by operator[] has no folds yet; it gets one per column
                        // and this row's date as its first least date.
                        if (g.folds.empty()) {
                            g.folds.resize(size_t(n));
                            g.firstDate = date.toByteArray();
                        }
                        last = &g;
                        lastKey = *keyOf;
                    }
                    // The view owns no bytes, so the group keeps a copy of its own.
                    if (date.compare(last->firstDate) < 0)
                        last->firstDate = date.toByteArray();
                    group = last;
                }
            }
            // The row is handed on before its values are checked, so a reader may already hold
            // rows when nullopt is returned and must then drop them.
            if (q.eachRow)
                q.eachRow(row);
            for (int k = 0; k < n; ++k) {
                qint64 v = 0;
                switch (row.whole(first + k, v)) {
                case RowView::Whole::Null:
                    break;
                case RowView::Whole::Other:
                    throw Unfit();
                case RowView::Whole::Integer:
                    // A sum that grows too large marks just this fold as inexact and the read goes
                    // on.
                    out.window[size_t(k)].addWhole(v);
                    if (group)
                        group->folds[size_t(k)].addWhole(v);
                    break;
                }
            }
        });
    } catch (const Unfit &) {
        return std::nullopt;
    }
    // The window and the buckets are judged apart: two buckets with a sum of 6e15 each are exact,
    // but their window's 1.2e16 lies beyond 2^53.
    out.windowExact = std::all_of(out.window.begin(), out.window.end(), [](const ZeroSplitFold &f) { return f.exact(); });
    for (const auto &[key, g] : groups) {
        if (!std::all_of(g.folds.begin(), g.folds.end(), [](const ZeroSplitFold &f) { return f.exact(); }))
            bucketsFit = false;
    }
    if (!bucketsFit)
        return out;
    // Each group's text from its least date, by the expression the grouped
    // query selects.
    const QString textSql = QStringLiteral("SELECT ") + q.grouping->select + QStringLiteral(" FROM (SELECT ? AS ") + q.date
        + QLatin1Char(')');
    QList<WindowFolds::Bucket> buckets;
    buckets.reserve(qsizetype(groups.size()));
    // One small query per bucket, run after the read has ended. The folds are moved out, so the
    // map is spent afterwards.
    for (auto &[key, g] : groups)
        buckets.append({s.scalar(textSql, {QString::fromUtf8(g.firstDate)}).value_or(QVariant()), std::move(g.folds)});
    // Null texts come first, as SQLite sorts NULL in ascending order. Equal texts keep the order
    // of their keys.
    std::stable_sort(buckets.begin(), buckets.end(), [](const WindowFolds::Bucket &a, const WindowFolds::Bucket &b) {
        if (a.text.isNull() != b.text.isNull())
            return a.text.isNull();
        return a.text.toString() < b.text.toString();
    });
    out.buckets = std::move(buckets);
    return out;
}

QList<Row> WindowFolds::groupedRows(const QString &sqlAggregate, bool skipZero) const
{
    QList<Row> rows;
    // Missing buckets and a window without rows both give an empty list here, so a caller that
    // must tell them apart checks buckets first.
    if (!buckets)
        return rows;
    rows.reserve(buckets->size());
    for (const Bucket &b : *buckets) {
        Row row{b.text};
        for (const ZeroSplitFold &f : b.columns)
            row << f.aggregate(sqlAggregate, skipZero);
        rows << row;
    }
    return rows;
}

std::optional<QList<Row>> FoldGroupedRows(Session &s, const GroupedQuery &q, const std::optional<BucketSpec> &bucket)
{
    // Asks for the buckets alone and passes no row reader, so the read is not sorted.
    const std::optional<WindowFolds> folds
        = FoldWindow(s, {q.table, q.date, q.terms, q.where, q.binds, q.grouping, bucket, true, {}});
    if (!folds || !folds->buckets)
        return std::nullopt;
    return folds->groupedRows(q.aggregate, q.skipZero);
}

QString WindowReadKey(const QString &database, const QString &table, const QString &date, const BucketSpec &bucket,
                      const QVariantList &binds)
{
    QStringList parts{database, table, date, QString(bucket.unit), QString::number(bucket.size),
                      QString::number(int(bucket.profile)), QString::number(int(bucket.clock))};
    for (const QVariant &b : binds)
        parts << b.toString();
    // The separator is a control character that names and dates do not normally contain, so "ab",
    // "c" and "a", "bc" give different keys. The columns are not part of the key; HandedWindow
    // carries them beside it.
    return parts.join(QChar(0x1f));
}

} // namespace dbaccess
