// Plain date buckets folded from the stored date texts.
#include "platform/database/bucketfold.h"

#include "platform/database/storeddate.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTimeZone>
#include <algorithm>
#include <cstring>
#include <vector>

namespace dbaccess {

namespace {

constexpr qint64 kEpochJulianDay = 2440588; // 1970-01-01
constexpr int kMinutesPerDay = 24 * 60;

// The clock fields of a bucket: its minute of the day, floored to the
// bucket as its text floors them (Dialect::bucketText).
int bucketMinute(const BucketSpec &spec, int hour, int minute)
{
    if (spec.clock != BucketClock::Minutes && spec.clock != BucketClock::Seconds)
        return 0;
    const int size = std::clamp(spec.size, 1, 59);
    if (spec.unit == u'n')
        return hour * 60 + minute / size * size;
    if (spec.unit == u'h')
        return hour / size * size * 60;
    return 0;
}

// A window bound as bound: a text of the stored shape, as UTF-8.
std::optional<QByteArray> boundText(const QVariant &bound)
{
    if (bound.typeId() != QMetaType::QString)
        return std::nullopt;
    QByteArray text = bound.toString().toUtf8();
    if (!storeddate::hasShape(text))
        return std::nullopt;
    return text;
}

// Whether the table has an index that leads with the date column: the
// database then finds the window through it, and compares index entries
// rather than converting each row's date.
bool dateIndexed(Session &s, const QString &table, const QString &date)
{
    for (const Row &index : s.query(QStringLiteral("PRAGMA index_list(") + Dialect::quote(table) + QLatin1Char(')'))) {
        // seq, name, unique, origin, partial
        if (index.size() < 3 || (index.size() > 4 && index.at(4).toInt() != 0))
            continue;
        const QList<Row> columns =
            s.query(QStringLiteral("PRAGMA index_info(") + Dialect::quote(index.at(1).toString()) + QLatin1Char(')'));
        for (const Row &c : columns) {
            // seqno, cid, name
            if (c.size() >= 3 && c.at(0).toInt() == 0 && c.at(2).toString().compare(date, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

// Whether the window, found through the date's index, likely holds at most
// half the table: rows are written in time order, so the row IDs of the
// first dates at or after each bound, against the IDs of the table, tell
// its share. Only a guess (every row is still checked); a table without
// row IDs counts as narrow.
bool narrowWindow(Session &s, const QString &table, const QString &date, const QVariant &start, const QVariant &end)
{
    try {
        const QString t = Dialect::quote(table);
        const QString d = Dialect::quote(date);
        // One extreme per query: the database finds each at an end of the
        // table, but both in one query by stepping every row.
        const QVariant lowest = s.scalar(QStringLiteral("SELECT MIN(rowid) FROM ") + t).value_or(QVariant());
        const QVariant highest = s.scalar(QStringLiteral("SELECT MAX(rowid) FROM ") + t).value_or(QVariant());
        const QString firstAt = QStringLiteral("SELECT rowid FROM %1 WHERE %2 >= ? ORDER BY %2 LIMIT 1").arg(t, d);
        const QVariant from = s.scalar(firstAt, {start}).value_or(QVariant());
        if (lowest.isNull() || highest.isNull() || from.isNull())
            return true;
        const qint64 low = lowest.toLongLong();
        const qint64 high = highest.toLongLong();
        const QVariant to = s.scalar(firstAt, {end}).value_or(QVariant());
        const qint64 until = to.isNull() ? high + 1 : to.toLongLong();
        return 2 * (until - from.toLongLong()) <= high - low + 1;
    } catch (const std::exception &) {
        return true;
    }
}

struct Bucket
{
    qint64 key; // days since 1970 * 1440 + the bucket's minute of the day
    std::vector<IntegerFold> folds;
};

} // namespace

std::optional<QList<Row>> FoldDateBuckets(Session &s, const DateBucketQuery &q)
{
    if (s.provider() != Provider::SQLite || q.bucket.profile != BucketProfile::None)
        return std::nullopt;
    struct Unfit
    {
    };
    const QString date = Dialect::quote(q.date);
    const QStringList columns = QStringList{date} + q.terms;
    QString from = QStringLiteral(" FROM ") + Dialect::quote(q.table);
    QVariantList binds;
    // Without an index on the date the database steps every row either way,
    // and through one it looks up each row of the window: for a window of
    // most of the table, stepping every row costs less. The window is then
    // checked here on the date's text, which also costs less than the
    // database's comparison (it tries each date as a number first). Every
    // date read must then have the stored shape, so that the text
    // comparison is the database's under any collation.
    const std::optional<QByteArray> start = boundText(q.start);
    const std::optional<QByteArray> end = boundText(q.end);
    const bool scan = start && end
        && (!dateIndexed(s, q.table, q.date) || !narrowWindow(s, q.table, q.date, q.start, q.end));
    if (!scan) {
        from += QStringLiteral(" WHERE %1 >= ? AND %1 < ?").arg(date);
        binds = {q.start, q.end};
    }
    const int n = int(q.terms.size());
    std::vector<Bucket> buckets;
    QHash<qint64, size_t> index;
    Bucket *last = nullptr;
    char lastDay[10] = {};
    bool haveDay = false;
    qint64 day = 0;
    try {
        s.foldRows(columns, from, binds, [&](const RowView &row) {
            const QByteArrayView text = row.utf8(0);
            if (text.isNull()) {
                // A NULL, a number or bytes: no date text lies in the window
                // with them (the database orders numbers before texts and
                // bytes after them).
                if (scan)
                    return;
                throw Unfit();
            }
            if (!storeddate::hasShape(text))
                throw Unfit();
            const char *t = text.data();
            if (scan && (std::memcmp(t, start->constData(), 19) < 0 || std::memcmp(t, end->constData(), 19) >= 0))
                return;
            // Rows of one day share its first ten characters.
            if (!haveDay || std::memcmp(t, lastDay, sizeof lastDay) != 0) {
                const int y = storeddate::digits(t, 4);
                const int mo = storeddate::digits(t + 5, 2);
                const int d = storeddate::digits(t + 8, 2);
                if (y < 1000 || !QDate::isValid(y, mo, d))
                    throw Unfit();
                day = QDate(y, mo, d).toJulianDay() - kEpochJulianDay;
                std::memcpy(lastDay, t, sizeof lastDay);
                haveDay = true;
            }
            const int h = storeddate::digits(t + 11, 2);
            const int mi = storeddate::digits(t + 14, 2);
            const int se = storeddate::digits(t + 17, 2);
            if (h > 23 || mi > 59 || se > 59)
                throw Unfit();
            const qint64 key = day * kMinutesPerDay + bucketMinute(q.bucket, h, mi);
            if (!last || last->key != key) {
                const auto found = index.constFind(key);
                if (found != index.constEnd()) {
                    last = &buckets[*found];
                } else {
                    index.insert(key, buckets.size());
                    buckets.push_back(Bucket{key, std::vector<IntegerFold>(static_cast<size_t>(n))});
                    last = &buckets.back();
                }
            }
            for (int k = 0; k < n; ++k) {
                IntegerFold &f = last->folds[size_t(k)];
                f.add(row, k + 1, q.skipZero);
                if (!f.exact())
                    throw Unfit();
            }
        });
    } catch (const Unfit &) {
        return std::nullopt;
    }
    // The texts are fixed-width fields from the year on: ordered by text is
    // ordered by key.
    std::sort(buckets.begin(), buckets.end(), [](const Bucket &a, const Bucket &b) { return a.key < b.key; });
    const bool minOf = q.aggregate == QLatin1String("MIN");
    const bool maxOf = q.aggregate == QLatin1String("MAX");
    QList<Row> rows;
    rows.reserve(qsizetype(buckets.size()));
    for (const Bucket &b : buckets) {
        const qint64 days = b.key / kMinutesPerDay - (b.key % kMinutesPerDay < 0 ? 1 : 0);
        const int minute = int(b.key - days * kMinutesPerDay);
        const QDateTime first(QDate::fromJulianDay(days + kEpochJulianDay), QTime(minute / 60, minute % 60),
                              QTimeZone::utc());
        Row row;
        row.reserve(n + 1);
        row << Dialect::bucketText(q.bucket, first);
        for (const IntegerFold &f : b.folds)
            row << (minOf ? f.min() : maxOf ? f.max() : f.avg());
        rows << row;
    }
    return rows;
}

} // namespace dbaccess
