/*
 * Answers a bucket query from kept rows where it can and reads the rest through the caller's
 * Source. The method rows() first asks reusable() whether the kept entry fits the new window; if
 * not, it reads the whole window. Otherwise it joins three pieces in date order: buckets cut by a
 * later start, the kept closed ones, and a new read from the open bucket on. Either way keep()
 * stores the joined result as the entry for the next drawing.
 */
#include "web/charts/closedbuckets.h"

#include "web/charts/groupchartwork.h"

#include <algorithm>

using dbaccess::Dialect;
using dbaccess::Row;

namespace {

QDateTime momentOf(const QVariant &bound)
{
    return Dialect::toDateTime(bound);
}

QDateTime bucketStart(const Row &row)
{
    return groupchart::RowDate(row.value(0));
}

} // namespace

QList<Row> ClosedBuckets::rows(const QString &key, const QVariant &start, const QVariant &end, quint64 rowsRewritten,
                               const Source &source)
{
    const QDateTime s = momentOf(start);
    const QDateTime e = momentOf(end);
    Entry window;
    window.start = start;
    window.end = end;
    window.rowsRewritten = rowsRewritten;
    // Taken before the rows are read: a row added in between then has a higher ID than this and is
    // examined at the next call, not missed.
    window.highestId = source.highestId();
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd() || !reusable(*it, s, e, rowsRewritten, source)) {
        ++m_fullReads;
        const QList<Row> all = source.read(start, end);
        keep(key, window, all);
        return all;
    }
    const Entry &kept = *it;
    const QDateTime openStart = momentOf(kept.openStart);
    QList<Row> out;
    qsizetype first = 0;
    if (s > momentOf(kept.start)) {
        // Buckets the new start cuts: read again up to the first kept bucket
        // that lies wholly inside the window.
        while (first < kept.closed.size() && bucketStart(kept.closed.at(first)) < s)
            ++first;
        // With hourly buckets from 08:00 and a new start of 09:30, the first whole bucket is
        // 10:00, so only 09:30 to 10:00 is read again.
        const QDateTime headEnd = first < kept.closed.size() ? bucketStart(kept.closed.at(first)) : openStart;
        if (s < headEnd)
            out += source.read(start, Dialect::dateValue(headEnd));
    }
    out += kept.closed.mid(first);
    out += source.read(openStart > s ? kept.openStart : start, end);
    // This replaces the entry that "kept" refers to, so "kept" must not be used after it.
    keep(key, window, out);
    return out;
}

bool ClosedBuckets::reusable(const Entry &kept, const QDateTime &start, const QDateTime &end, quint64 rowsRewritten,
                             const Source &source) const
{
    if (kept.rowsRewritten != rowsRewritten || !start.isValid() || !end.isValid() || start < momentOf(kept.start)
        || end < momentOf(kept.end) || kept.highestId.isNull())
        return false;
    // Rows added since: only the open bucket may have grown.
    const QVariant earliest = source.earliestAfter(kept.highestId);
    // A new row exactly at the open bucket's start does no harm, as that bucket is read again
    // anyway.
    return earliest.isNull() || !(momentOf(earliest) < momentOf(kept.openStart));
}

// Everything but the newest bucket is closed: rows are written with the
// time of their writing, so only the newest bucket still grows.
void ClosedBuckets::keep(const QString &key, const Entry &window, const QList<Row> &all)
{
    const QDateTime open = all.isEmpty() ? QDateTime() : bucketStart(all.constLast());
    if (!open.isValid() || window.highestId.isNull()) {
        m_entries.remove(key);
        return;
    }
    Entry entry = window;
    entry.closed = all.mid(0, all.size() - 1);
    entry.openStart = Dialect::dateValue(open);
    entry.used = ++m_uses;
    m_entries.insert(key, entry);
    // The new entry has the highest use count, so it is never the one dropped.
    while (m_entries.size() > kEntries) {
        const auto oldest = std::min_element(m_entries.cbegin(), m_entries.cend(),
                                             [](const Entry &a, const Entry &b) { return a.used < b.used; });
        m_entries.erase(oldest);
    }
}
