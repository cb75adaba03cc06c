// Plain date buckets folded from the stored date texts.
#include "platform/database/bucketfold.h"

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

int digits(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char c = p[i];
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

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

struct Bucket
{
    qint64 key; // days since 1970 * 1440 + the bucket's minute of the day
    std::vector<IntegerFold> folds;
};

} // namespace

std::optional<QList<Row>> FoldDateBuckets(Session &s, const GroupedQuery &q, const BucketSpec &spec)
{
    if (s.provider() != Provider::SQLite || spec.profile != BucketProfile::None)
        return std::nullopt;
    struct Unfit
    {
    };
    const QString sql = QStringLiteral("SELECT ") + q.date + QStringLiteral(", ") + q.terms.join(QStringLiteral(", "))
        + QStringLiteral(" FROM ") + q.table + q.where;
    const int n = int(q.terms.size());
    std::vector<Bucket> buckets;
    QHash<qint64, size_t> index;
    Bucket *last = nullptr;
    std::vector<RowView::Whole> kinds(static_cast<size_t>(n));
    std::vector<qint64> values(static_cast<size_t>(n));
    char lastDay[10] = {};
    qint64 day = 0;
    try {
        s.queryRows(sql, q.binds, [&](const RowView &row) {
            // "YYYY-MM-DD HH:MM:SS" only: the shape the service stores.
            const QByteArrayView date = row.utf8(0);
            if (date.size() != 19)
                throw Unfit();
            const char *t = date.data();
            if (t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':')
                throw Unfit();
            // Rows of one day share its first ten characters.
            if (!last || std::memcmp(t, lastDay, sizeof lastDay) != 0) {
                const int y = digits(t, 4);
                const int mo = digits(t + 5, 2);
                const int d = digits(t + 8, 2);
                if (y < 1000 || !QDate::isValid(y, mo, d))
                    throw Unfit();
                day = QDate(y, mo, d).toJulianDay() - kEpochJulianDay;
                std::memcpy(lastDay, t, sizeof lastDay);
            }
            const int h = digits(t + 11, 2);
            const int mi = digits(t + 14, 2);
            const int se = digits(t + 17, 2);
            if (h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 59)
                throw Unfit();
            const qint64 key = day * kMinutesPerDay + bucketMinute(spec, h, mi);
            if (!last || last->key != key) {
                const auto found = index.constFind(key);
                if (found != index.constEnd()) {
                    last = &buckets[*found];
                } else {
                    index.insert(key, buckets.size());
                    buckets.push_back(Bucket{key, std::vector<IntegerFold>(size_t(n))});
                    last = &buckets.back();
                }
            }
            row.wholes(1, n, kinds.data(), values.data());
            for (int k = 0; k < n; ++k) {
                IntegerFold &f = last->folds[size_t(k)];
                f.add(kinds[size_t(k)], values[size_t(k)], q.skipZero);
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
        const qint64 days = b.key >= 0 ? b.key / kMinutesPerDay : -((-b.key + kMinutesPerDay - 1) / kMinutesPerDay);
        const int minute = int(b.key - days * kMinutesPerDay);
        const QDateTime start(QDate::fromJulianDay(days + kEpochJulianDay), QTime(minute / 60, minute % 60),
                              QTimeZone::utc());
        Row row;
        row.reserve(n + 1);
        row << Dialect::bucketText(spec, start);
        for (const IntegerFold &f : b.folds)
            row << (minOf ? f.min() : maxOf ? f.max() : f.avg());
        rows << row;
    }
    return rows;
}

} // namespace dbaccess
