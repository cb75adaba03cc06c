#pragma once
// The mini graph of one statistics row: a strip of ready-made images under
// the web root, one image column per time bucket of the period, merged into
// one image where neighbouring buckets have the same height. A bucket's
// height shows where its value lies between the row's own minimum and
// maximum; its colour (GraphColorBase followed by 0, 16, ... 256 and ".JPG")
// where it lies on the page's colour scale gScaleMin .. gScaleMax. A stretch
// without data before a bucket is a black line one pixel high
// (GraphColorBase + "BLACK.JPG").
//
// One query per row, on the file provider only: with UseSQL the strip is
// empty and no connection is opened. The aggregate reaches SQL only as Min,
// Max or Avg ("None" reads as Avg); any other text gives the empty strip and
// a log line. Names are resolved to their stored spelling and quoted; the
// window's dates are bound.
//
// A query that fails because the column (or the date column) does not exist
// is not repeated; any other failure is noted (FixTable: logged, nothing
// changed) and the query runs once more. A failed query gives the empty strip; a fault while
// drawing (a colour scale of range 0, a bucket count of 0, a width beyond 16
// bits) logs " DrawGraph:" and gives the empty strip too.

#include "platform/database/catalog.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

struct PluginContext;
struct TrendRequest;

// One row of the strip's query: the start of its bucket and the aggregate
// as stored (hundredths), 0 for a null.
struct GraphBucket
{
    QDateTime time;
    double temp = 0;
};

// The aggregate as SQL spells it ("MIN", "MAX", "AVG"); nullopt for a text
// that is none of "Min", "Max", "Avg", "None" (case counts).
std::optional<QString> GraphAggregate(const QString &aggregate);

// The bucket rows of one strip, oldest first, read on `session` with the
// repair and retry described above; nullopt when the query failed. `table`
// is the sensor table or ForecastTable (whose buckets are over "Time").
// Throws for a fault outside the query (a name that is no identifier).
std::optional<QList<GraphBucket>> ReadGraphBuckets(PluginContext &ctx, const TrendRequest &request,
                                                   dbaccess::Session &session, const QString &table,
                                                   const QString &sqlAggregate, const QString &column);

// The strip of the rows, starting at `stripStart`. Throws VbError on a
// fault while drawing.
QString BuildGraphStrip(PluginContext &ctx, const TrendRequest &request, const QList<GraphBucket> &buckets,
                        const QDateTime &stripStart, float rowMin, float rowMax);

// Buckets from `since` to `sampleTime` (unit boundaries crossed divided by
// the bucket size; fractional or negative), and `nextBucketTime` becomes
// sampleTime plus one bucket. A fault logs " GetMissingSamples:", answers 0
// and leaves nextBucketTime as it was.
float GetMissingSamples(PluginContext &ctx, const TrendRequest &request, const QDateTime &sampleTime,
                        const QDateTime &since, QDateTime &nextBucketTime);

// The strips of one page read together. The first strip asks the database
// once for every mini-graph column of its table and window (the loaded
// group's analog members there), the page's later strips take their buckets
// from that read. Where the page's statistics pass read the same window a
// moment before and folded its buckets (the request's PageWindows), the first
// strip takes those folds instead of reading. A read serves again only for
// the same table, aggregate, bucket and window, while the table's newest ID
// is unchanged (no row came since), and for at most a minute; a read that
// fails leaves each row to its own query, with its repair and retry.
class MiniGraphReads
{
public:
    // The column's buckets; nullopt when they cannot be read together.
    // Throws nothing.
    std::optional<QList<GraphBucket>> buckets(PluginContext &ctx, TrendRequest &request,
                                              dbaccess::Session &session, const QString &database,
                                              const QString &table, const QString &sqlAggregate,
                                              const QString &column);

private:
    void keep(const QString &key, const QString &table, const QList<dbaccess::ColumnInfo> &catalog,
              const QVariant &newestId, const QDateTime &readAt, const QHash<QString, QList<GraphBucket>> &columns);

    QString m_key;     // what was read: database, table, aggregate, bucket, window
    QString m_table;   // as stored
    QList<dbaccess::ColumnInfo> m_catalog;
    QVariant m_newestId;
    QDateTime m_readAt;
    QHash<QString, QList<GraphBucket>> m_columns; // by stored column name
};

// The HTML of the strip (image elements, possibly none). `database` is the
// row's configured database name (Database or DatabaseName). With `reads`
// the page's strips are read together where they can be.
QString DrawGraph(PluginContext &ctx, TrendRequest &request, const QString &database, const QString &table,
                  const QString &aggregate, const QString &column, float rowMin, float rowMax,
                  MiniGraphReads *reads = nullptr);
