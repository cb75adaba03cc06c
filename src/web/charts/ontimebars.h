#pragma once
// On-time of on/off tables, for the statistics table (longest and shortest
// on-time of one hour or day) and the group chart (bars of on-time per
// bucket).
//
// Each on/off table keeps, beside its moments of change, a Duration column:
// the whole seconds from a row to the next later row of the table. The
// newest row keeps it empty until a later row exists; a row whose Duration
// is set is never computed again. BarChartDuration adds the column when it
// is missing and fills the rows that lack it; the other routines sum the
// Durations of the "on" rows per hour (periods 0..6) or per day (7..14). A
// change counts wholly in the hour or day it starts in; the chart spills
// what passes the group's length into the following groups.
//
// Every routine catches and logs its own errors and returns its default.

#include "core/valueclasses.h"
#include "platform/chart/chartapi.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>

struct PluginContext;
struct TrendRequest;
namespace dbaccess { class Session; }

// Adds the Duration column when missing, then fills the empty Durations of
// the rows from the start of `start`'s hour on, in one transaction.
void BarChartDuration(PluginContext &ctx, dbaccess::Session &s, const QString &table, const QString &dateColumn,
                      const QDateTime &start);

// The grouping query: one row per hour or day of [start, end) with on-time,
// the key ("yyyy/MM/dd HH" or "yyyy/MM/dd") and the sum of the on
// Durations, ordered by key. An empty sql after a failure (logged).
struct GroupingQuery
{
    QString sql;
    QVariantList binds;
};
GroupingQuery GetGrouping(PluginContext &ctx, dbaccess::Session &s, const QString &table, qint16 periodIndex,
                          const QString &dateColumn, const QDateTime &start, const QDateTime &end);

// Largest and smallest group on-time in seconds, both capped at the group's
// length; (0, 0) without groups, empty after a failure.
QList<qint32> BarChartDurationMaxMin(PluginContext &ctx, dbaccess::Session &s, const QString &table,
                                     const QString &dateColumn, qint16 periodIndex, const QDateTime &start,
                                     const QDateTime &end);

// Largest group on-time (seconds) over the tables of `series`, each brought
// up to date first; 0 after a failure.
qint32 BarChartMax(PluginContext &ctx, dbaccess::Session &s, const QList<DiscreteProperty> &series,
                   const QString &dateColumn, qint16 periodIndex, const QDateTime &start, const QDateTime &end);

// Writes each group's on-time in units of `divisor` seconds across the
// buckets of its group, at most the group's length (and at most
// `largestOnTime`) per bucket, the rest carried into the following buckets
// up to the next group with on-time; a carry that meets the end of `values`
// is dropped. True when the query returned groups.
bool PopulateBarChart(PluginContext &ctx, const TrendRequest &request, dbaccess::Session &s, const QString &table,
                      const QString &dateColumn, qint16 periodIndex, const QDateTime &start, const QDateTime &end,
                      chart::Values &values, qint32 divisor, qint32 largestOnTime);
