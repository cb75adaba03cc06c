#pragma once
// The working data of one drawing of the group chart, shared by its stages
// (series and queries, X axis and value rows, Y axes, on/off series,
// drawing). Made when DrawCDChart starts and dropped when it ends, on every
// path; nothing here outlives the call.
//
// Per-source series arrays keep slot 0 unused, so the n-th series of a
// source is slot n (n from 1) and field n of that source's rows. They grow
// with the group: a source holds as many series as the group has members.

#include "core/valueclasses.h"
#include "platform/chart/chartapi.h"
#include "platform/database/integerfold.h"
#include "platform/database/session.h"
#include "web/trends/pointfold.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QStringList>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

struct PluginContext;
struct TrendGroup;
struct TrendRequest;

namespace groupchart {

inline constexpr int Types = 22;
inline constexpr int Axes = 3;
inline constexpr qint32 NoMax = -999999;
inline constexpr qint32 NoMin = 999999;
inline constexpr int SixHourPeriod = 4;

enum class Source { Main, Forecast, Sprinkler };

class LocalHours;

// Where the rows of a window land: data point d of a row is whole buckets
// from the origin, rounded down (-1 counts as 0; beyond 0..dataPoints the
// row is not shown).
struct Placement
{
    qint64 originWall = 0; // the origin's wall-clock seconds
    QChar unit = u'n';
    float bucketSize = 1;
    int dataPoints = 0;
    qint64 indexOf(qint64 wallSeconds) const;
    // Tells placements apart (what a handed fold was made for).
    QString key() const;
};

// A source's rows as the value rows take them: per row its date as
// wall-clock seconds (the local time as the clock shows it, counted as if
// it were UTC) and each value column as a number or none.
//
// Folded (fold() before the first row): where the data points are known
// before the rows are read, each row goes straight to its data point
// (trends::PointFold); a year of minute rows then never lives in memory.
struct SourceRows
{
    static constexpr qint64 NoDate = trends::PointFold::NoDate;
    int columns = 0;                   // value columns per row
    std::vector<qint64> wall;          // per row; NoDate where the date is none
    std::vector<double> values;        // row after row, `columns` each
    std::vector<unsigned char> present; // beside values: 1 where a number was read
    QVariant firstDate;                // the first row's date as read
    qsizetype size() const { return m_rows; }
    bool isEmpty() const { return m_rows == 0; }
    // Adds one row (date first, then the value columns).
    void add(const dbaccess::RowView &row, LocalHours &hours);

    // Folding. skipZero: per series of the source, whether a zero value is
    // left out (not shown); series beyond it are not shown.
    void fold(const Placement &at, std::vector<unsigned char> skipZero);
    bool folded() const { return m_fold.has_value(); }
    // Rows folded elsewhere at the same data points (another reader's read
    // of the window).
    static SourceRows fromFold(const Placement &at, trends::PointFold points);
    using Column = trends::PointFold::Column;
    // Per data point, `columns` each: the last value shown there.
    const std::vector<double> &pointValues() const { return m_fold->points.values(); }
    const std::vector<unsigned char> &pointPresent() const { return m_fold->points.present(); }
    const std::vector<Column> &foldedColumns() const { return m_fold->points.columnFolds(); }
    qsizetype firstRowWithoutDate() const { return m_fold->points.firstRowWithoutDate(); }
    const trends::PointFold &points() const { return m_fold->points; }

private:
    struct Fold
    {
        Placement at;
        trends::PointFold points;
    };
    static std::optional<double> valueOf(const dbaccess::RowView &row, int n);

    qsizetype m_rows = 0;
    std::optional<Fold> m_fold;
};

// One source's selected series and its query.
struct SourceSeries
{
    QString table;      // as configured
    QString dateColumn; // in the query
    QStringList columns;
    QStringList labels;
    QList<qint32> colors;
    QList<int> axes;
    QList<int> types;
    QList<int> members; // 1-based group position of each series
    QList<bool> exZero;
    QString sql;
    QVariantList binds;
    std::optional<dbaccess::GroupedQuery> grouped; // the bucketed query as parts, to fold
    dbaccess::BucketSpec bucket; // its buckets
    QString dateName;            // the date column as stored
    std::optional<SourceRows> rows; // unset: not run or failed twice
    bool keepsClosedBuckets = false; // bucketed over a window of time
    int count() const { return int(columns.size()); }
};

// Local times of wall-clock fields with the zone asked once per wall-clock
// hour: its UTC offset is worked out once (from the C library's conversion
// of UTC to local time, see steadyOffset) and reused for every row of that
// hour (the library's local-to-UTC conversion re-reads the zone file at each
// call when TZ is unset, and a year of minute rows has half a million). An
// hour in which the offset changes, or next to one, is not kept: its times
// take the full conversion. The same moments, dates and times as
// QDateTime(date, time); the result carries its offset (Qt::OffsetFromUTC)
// where it came from the cache.
class LocalHours
{
public:
    QDateTime at(const QDate &date, const QTime &time);
    // The wall-clock seconds of date and time (as if UTC) where its hour is
    // steady, so the local time keeps the fields as written; nullopt where
    // it takes the full conversion.
    std::optional<qint64> steadyWallSeconds(const QDate &date, const QTime &time);

private:
    static constexpr int kChanging = 1 << 30;
    static int steadyOffset(const QDate &date, int hour);

    QHash<qint64, int> m_offsets; // day * 24 + hour -> seconds ahead of UTC, or kChanging
    qint64 m_lastSteadyHour = -1; // key of the steady hour steadyWallSeconds answered last
};

struct Work
{
    Work(PluginContext &c, TrendRequest &r) : ctx(c), request(r) {}
    PluginContext &ctx;
    TrendRequest &request; // the page request the chart is drawn for

    QString Aggregate;
    float ValueScale = 100;
    bool TrackRanges = false;
    std::array<std::array<qint32, Axes>, Types> TypeAxisMax{};
    std::array<std::array<qint32, Axes>, Types> TypeAxisMin{};
    QStringList TypeTitle = QStringList(Types);
    std::array<qint16, Types> TypeSide{};
    std::array<bool, Types> TypeTitled{};

    SourceSeries main;
    SourceSeries forecast;
    SourceSeries sprinkler;
    int ApartSeriesCount = 0;
    QList<DiscreteProperty> DiscreteSeries;

    // Index 0 of SeriesLabels is the date header; series s (from 1) is
    // SeriesLabels[s] and entry s-1 of the other three lists.
    QStringList SeriesLabels;
    QList<int> SeriesTypes;
    QList<qint32> SeriesColors;
    QList<int> SeriesAxes;
    int MainSeriesCount = 0;
    int ForecastSeriesCount = 0;
    int SprinklerSeriesCount = 0;

    bool HaveRows = false;
    bool ForecastOpen = false;
    // A series was chosen to draw (a ticked member of a source, or a ticked
    // on/off member of a table of its own).
    bool SeriesChosen = false;
    // A source's query failed again after its repair: its rows are unknown.
    bool SourceDropped = false;
    QString ChartTitle;

    std::unique_ptr<dbaccess::Session> sensorSession; // opened on first use
    std::unique_ptr<dbaccess::Session> forecastSession;
    dbaccess::Session &sensor();

    // X axis and value rows.
    std::unique_ptr<chart::ChartApi> api;
    QStringList XLabels;
    QList<int> XMajorLabels; // indexes of the labels that mark a boundary
    QList<chart::Values> SeriesValues;
    QDateTime XOrigin;
    qint64 XOriginWall = 0; // XOrigin's wall-clock seconds
    QChar BucketUnit = u'n';
    float BucketSize = 1;
    int DataPoints = 0; // upper bound of every value row

    // Y axes.
    QString Y1Title;
    QString Y2Title;
    QString DurationUnitName;
    qint32 DurationUnitSeconds = 0;
    double DiscreteLowLevel = 0;
    double DiscreteHighLevel = 0;

    LocalHours hours; // of the row dates

    // The data index of a moment: whole buckets from XOrigin, rounded down.
    qint64 dataIndex(const QDateTime &t) const;
    // The same for a moment given as wall-clock seconds (SourceRows).
    qint64 dataIndexOfWall(qint64 wallSeconds) const;
    // FoldedPlacement, for a drawing that folds (foldAsRead).
    std::optional<Placement> placementBeforeRows() const;
    // Set by DrawCDChart; stages run one by one keep every row.
    bool foldAsRead = false;
};

// The stages, in the order DrawCDChart runs them. Each throws on a fault
// that ends the drawing.
void SetUpWork(Work &w, const QString &aggregate, float valueScale);
void SelectSeries(Work &w);
void RunQueries(Work &w);
void BuildValueRows(Work &w);
void ChooseAxes(Work &w);
void AddDiscreteSeries(Work &w);
void DrawChart(Work &w);

// Where rows land, once it is known before they are read: windows that
// start at the period start, drawn without debug lines; else nullopt.
std::optional<Placement> FoldedPlacement(const PluginContext &ctx, const TrendRequest &request);

// Helpers shared by the stages.
// DateDiff of a calendar unit ('n', 'h', 'd'): unit boundaries passed from a to b.
qint64 DateDiff(QChar unit, const QDateTime &a, const QDateTime &b);
// A StartDate read back: stored dates and bucket texts ("yyyy/MM/dd HH:mm").
// With `hours`, the common shapes take their offset from it.
QDateTime RowDate(const QVariant &v, LocalHours *hours = nullptr);
// The wall-clock seconds of a local moment (its fields as if UTC).
qint64 WallSeconds(const QDateTime &t);
// CLng(v), quicker for the values of a chart.
qint32 WholeOf(double v);
// A value read as a number: numbers, and texts that read as one.
std::optional<double> NumberOf(const QVariant &v);
// Members of the loaded group (slots in use that exist).
int MemberCount(const TrendGroup &g);
// Throws VbError(SubscriptOutOfRange) unless 0 <= i < size.
void CheckIndex(qint64 i, qint64 size);

} // namespace groupchart
