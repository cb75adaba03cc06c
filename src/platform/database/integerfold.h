#pragma once
// Avg, Min and Max of a column of whole numbers folded row by row here, with
// the results SQLite's aggregates give for the same rows: NULLs are skipped,
// Min and Max are the whole numbers themselves, Avg is the sum divided by
// the count as a double. The sum is kept exactly; a fold whose sum leaves
// the range a double holds exactly, or that meets a value that is no whole
// number (a real, a text, bytes), is no longer exact and the caller asks the
// database instead.

#include "platform/database/session.h"

#include <QDateTime>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <vector>

namespace dbaccess {

class IntegerFold
{
public:
    // Column i of the row; with skipZero a 0 counts as NULL (NULLIF(c, 0)).
    void add(const RowView &row, int i, bool skipZero)
    {
        if (!m_exact)
            return;
        qint64 v = 0;
        const RowView::Whole kind = row.whole(i, v);
        if (kind == RowView::Whole::Null)
            return;
        if (kind == RowView::Whole::Other) {
            m_exact = false;
            return;
        }
        if (skipZero && v == 0)
            return;
        addWhole(v);
    }
    // A whole number read already.
    void addWhole(qint64 v)
    {
        constexpr qint64 kExact = qint64(1) << 53;
        if (v >= kExact || v <= -kExact || (v > 0 && m_sum >= kExact - v) || (v < 0 && m_sum <= -kExact - v)) {
            m_exact = false;
            return;
        }
        m_sum += v;
        m_min = m_count == 0 ? v : std::min(m_min, v);
        m_max = m_count == 0 ? v : std::max(m_max, v);
        ++m_count;
    }
    bool exact() const { return m_exact; }
    qint64 count() const { return m_count; }
    qint64 sum() const { return m_sum; }
    QVariant avg() const { return m_count ? QVariant(double(m_sum) / double(m_count)) : QVariant(); }
    QVariant min() const { return m_count ? QVariant(qlonglong(m_min)) : QVariant(); }
    QVariant max() const { return m_count ? QVariant(qlonglong(m_max)) : QVariant(); }

private:
    qint64 m_count = 0;
    qint64 m_sum = 0;
    qint64 m_min = 0;
    qint64 m_max = 0;
    bool m_exact = true;
};

// A column's whole numbers other than 0 folded and its 0s counted: the fold
// both with the 0s (the plain aggregate) and without them (NULLIF(c, 0)).
class ZeroSplitFold
{
public:
    void addWhole(qint64 v)
    {
        if (v == 0)
            ++m_zeros;
        else
            m_nonZero.addWhole(v);
    }
    bool exact() const { return m_nonZero.exact(); }
    QVariant avg(bool skipZero) const;
    QVariant min(bool skipZero) const;
    QVariant max(bool skipZero) const;
    // The aggregate as SQL spells it: "AVG", "MIN" or "MAX".
    QVariant aggregate(const QString &sqlAggregate, bool skipZero) const;

private:
    bool withZeros(bool skipZero) const { return !skipZero && m_zeros > 0; }
    IntegerFold m_nonZero;
    qint64 m_zeros = 0;
};

// A query grouped by bucket, "SELECT <grouping.select>, AGG(term), ... FROM
// table <where> GROUP BY <grouping.groupBy> ORDER BY 1", as its parts.
struct GroupedQuery
{
    QString table;   // quoted
    QString date;    // the date column, quoted
    Dialect::BucketGrouping grouping;
    QStringList terms; // quoted columns
    QString where;     // " WHERE ..." or ""
    QVariantList binds;
    QString aggregate; // "AVG", "MIN" or "MAX"
    bool skipZero = false; // each term as NULLIF(term, 0)
};

// The grouped query's rows (bucket text, then the aggregate of each term,
// ordered by the text) from one plain read of its rows, grouped and folded
// here, on SQLite, where the aggregates cost more than the reading. Nullopt
// where that could differ from the database's answer (another provider, a
// profile, a date that is not of the shape dates are bound as, a value that
// is no whole number, a sum beyond exact): the caller then runs the grouped
// query. With `bucket` (the one the grouping groups by) the key is computed
// here from each row's date text; without it the database computes
// grouping.groupBy for each row.
std::optional<QList<Row>> FoldGroupedRows(Session &s, const GroupedQuery &q,
                                          const std::optional<BucketSpec> &bucket = std::nullopt);

// One read of a window of a table on SQLite, folded for every reader of the
// window at once: each column over the whole window (statistics) and, with
// a grouping, each column per bucket (mini graphs), 0s counted apart so
// that the fold with and without them is known. The rows are read in the
// order a plain query of the window gives them, so a fold gives what the
// database's aggregate over the same rows gives.
struct WindowQuery
{
    QString table;      // quoted
    QString date;       // the date column, quoted
    QStringList columns; // quoted
    QString where;      // " WHERE ..." or ""
    QVariantList binds;
    // The buckets, grouped as a grouped query by this grouping groups them;
    // none: the window only. With `bucket` (the one grouping groups by) the
    // key is computed here from each row's date text, without it the
    // database computes grouping.groupBy for each row.
    std::optional<Dialect::BucketGrouping> grouping;
    std::optional<BucketSpec> bucket;
    // Only the buckets are wanted: the read stops where they cannot be
    // folded here.
    bool bucketsOnly = false;
    // Another reader of the same rows (with `date`): each row as read, the
    // date first and the columns after it, in the order of the date (as a
    // query of the window ordered by it gives them), so the window is read
    // once for both. Only a read that FoldWindow finishes (no nullopt, no
    // error) has handed it every row.
    std::function<void(const RowView &row)> eachRow;
};

struct WindowFolds
{
    struct Bucket
    {
        QVariant text; // the bucket's text, as the grouping selects it
        std::vector<ZeroSplitFold> columns;
    };
    // Over the whole window, by column; exact unless a sum went beyond what
    // a double holds exactly (then the database aggregates instead).
    std::vector<ZeroSplitFold> window;
    bool windowExact = true;
    // Per bucket, ordered by text; none without a grouping, or where grouping
    // here could differ from the database's (a bucket key that is no
    // integer, a date that is no text or not of the shape keyed here, a sum
    // beyond exact).
    std::optional<QList<Bucket>> buckets;

    // Each group's aggregate as a grouped query's rows give it: the bucket
    // text, then one value per column (NULL where no value was folded).
    QList<Row> groupedRows(const QString &sqlAggregate, bool skipZero) const;
};

// A window's folds handed from the reader that made them to the next
// reader of the same window, with what tells whether they still hold.
struct HandedWindow
{
    QString key;         // WindowReadKey
    QStringList columns; // as stored, in the folds' order
    qint64 newestId = 0; // the table's newest ID, asked before the read (0: none)
    quint64 rowsRewritten = 0;
    QDateTime readAt;
    std::shared_ptr<const WindowFolds> folds;
};

// Nullopt for another provider, or when a value is no whole number (a real,
// a text, bytes): the database aggregates instead.
std::optional<WindowFolds> FoldWindow(Session &s, const WindowQuery &q);

// What a window read of the trends page covers, for handing its folds from
// one reader to the next: the configured database, the table and date
// column as stored, the bucket and the window's bound dates.
QString WindowReadKey(const QString &database, const QString &table, const QString &date, const BucketSpec &bucket,
                      const QVariantList &binds);

} // namespace dbaccess
