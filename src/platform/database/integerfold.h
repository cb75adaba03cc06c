#pragma once
// Avg, Min and Max of a column of whole numbers folded row by row here, with
// the results SQLite's aggregates give for the same rows: NULLs are skipped,
// Min and Max are the whole numbers themselves, Avg is the sum divided by
// the count as a double. The sum is kept exactly; a fold whose sum leaves
// the range a double holds exactly, or that meets a value that is no whole
// number (a real, a text, bytes), is no longer exact and the caller asks the
// database instead.

#include "platform/database/session.h"

#include <QStringList>
#include <QVariant>
#include <QtGlobal>
#include <optional>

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
    // A value as RowView::whole or wholes read it.
    void add(RowView::Whole kind, qint64 v, bool skipZero)
    {
        if (!m_exact || kind == RowView::Whole::Null)
            return;
        constexpr qint64 kExact = qint64(1) << 53;
        if (kind == RowView::Whole::Other || v >= kExact || v <= -kExact || (v > 0 && m_sum >= kExact - v)
            || (v < 0 && m_sum <= -kExact - v)) {
            m_exact = false;
            return;
        }
        if (skipZero && v == 0)
            return;
        m_sum += v;
        m_min = m_count == 0 ? v : std::min(m_min, v);
        m_max = m_count == 0 ? v : std::max(m_max, v);
        ++m_count;
    }
    bool exact() const { return m_exact; }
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
// bucket key that is no integer, a date that is no text, a value that is no
// whole number): the caller then runs the grouped query.
std::optional<QList<Row>> FoldGroupedRows(Session &s, const GroupedQuery &q);

} // namespace dbaccess
