#pragma once
// A grouped query of plain date buckets (no profile) folded here from the
// rows' stored date texts: each row's bucket is taken from the fields of
// its date, so the database only steps the rows, without working out a key
// per row, and the bucket's text is made once per bucket. The rows equal
// those of the grouped query (and of FoldGroupedRows): the bucket text,
// then Avg, Min or Max of each term, ordered by the text.
//
// Only dates stored as the service writes them ("YYYY-MM-DD HH:MM:SS", a
// real calendar day and clock time) are read this way; any other date, a
// value that is no whole number, a sum beyond 2^53, another provider or a
// bucket profile gives nullopt, and the caller asks FoldGroupedRows or the
// database.

#include "platform/database/integerfold.h"

namespace dbaccess {

std::optional<QList<Row>> FoldDateBuckets(Session &s, const GroupedQuery &q, const BucketSpec &spec);

} // namespace dbaccess
