#pragma once
// The group chart's bucketed rows kept between drawings: the aggregates of
// the buckets that are closed (every bucket before the newest one) for each
// query (database, table, column set, bucket and aggregate: its SQL text),
// so that a redraw asks the database only for the open bucket. Nothing is
// stored in the database; the rows live as long as the process.
//
// Rows are the query's, ordered by their bucket text in column 0, which
// reads back (RowDate) as the bucket's first moment. The window is the two
// bounds the query binds, [start, end):
// - a later start reads the buckets it cuts again, from the new start up to
//   the first kept bucket that begins at or after it;
// - an earlier start, an earlier end, another count of rewritten rows
//   (DatabaseState::RowsRewritten: thinning, deletes, compaction, restore,
//   schema edits), or a row added since with a date before the open bucket
//   (rows above the highest ID seen; an import of old rows) reads the whole
//   window again.
// At most kEntries queries are kept, the least recently used one dropped.

#include "platform/database/session.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

class ClosedBuckets
{
public:
    static constexpr int kEntries = 16;
    // The table as the cache reads it.
    struct Source
    {
        // The query's rows in the window [start, end).
        std::function<QList<dbaccess::Row>(const QVariant &start, const QVariant &end)> read;
        // The table's highest row ID (null when empty).
        std::function<QVariant()> highestId;
        // The earliest date of the rows above an ID (null when none).
        std::function<QVariant(const QVariant &id)> earliestAfter;
    };

    QList<dbaccess::Row> rows(const QString &key, const QVariant &start, const QVariant &end, quint64 rowsRewritten,
                              const Source &source);
    void clear() { m_entries.clear(); }
    // Queries of the whole window so far (tests and benchmarks watch it).
    int fullReads() const { return m_fullReads; }

private:
    struct Entry
    {
        QVariant start;
        QVariant end;
        quint64 rowsRewritten = 0;
        QList<dbaccess::Row> closed;
        QVariant openStart; // the newest bucket's first moment, as a bound
        QVariant highestId; // of the table when the rows were read
        quint64 used = 0;
    };

    bool reusable(const Entry &kept, const QDateTime &start, const QDateTime &end, quint64 rowsRewritten,
                  const Source &source) const;
    void keep(const QString &key, const Entry &window, const QList<dbaccess::Row> &all);

    QHash<QString, Entry> m_entries;
    quint64 m_uses = 0;
    int m_fullReads = 0;
};
