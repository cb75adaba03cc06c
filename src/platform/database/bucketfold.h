#pragma once
// A query of plain date buckets (no profile) over a window of time, folded
// here from the rows' stored date texts: each row's bucket is taken from
// the fields of its date, so the database only steps the rows, without
// working out a key per row, and each bucket's text is made once. The rows
// equal those of
//   SELECT <bucket text>, AGG(term), ... FROM table
//   WHERE date >= start AND date < end GROUP BY <bucket> ORDER BY 1
// (and of FoldGroupedRows): the bucket text, then Avg, Min or Max of each
// term.
//
// Only dates stored as the service writes them ("YYYY-MM-DD HH:MM:SS", a
// real calendar day and clock time) are read this way; any other date in
// the rows read, a value that is no whole number, a sum beyond 2^53, window
// bounds of another shape, another provider or a bucket profile gives
// nullopt, and the caller asks FoldGroupedRows or the database.

#include "platform/database/integerfold.h"

namespace dbaccess {

struct DateBucketQuery
{
    QString table;     // as stored (quoted here)
    QString date;      // the date column, as stored
    QStringList terms; // quoted columns
    QVariant start;    // the window [start, end) of the date, as bound
    QVariant end;
    QString aggregate; // "AVG", "MIN" or "MAX"
    bool skipZero = false; // each term as NULLIF(term, 0)
    BucketSpec bucket;     // profile None
};

std::optional<QList<Row>> FoldDateBuckets(Session &s, const DateBucketQuery &q);

} // namespace dbaccess
