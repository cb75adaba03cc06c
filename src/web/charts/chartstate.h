#pragma once
// What the chart routines of this folder reach outside themselves: the
// charting component, made anew for every drawing, and the on-time bar
// routines of on/off tables, which the group chart calls (ontimebars.h;
// tests may replace them); and what the group chart keeps between drawings.

#include "core/valueclasses.h"
#include "platform/chart/chartapi.h"
#include "web/charts/closedbuckets.h"

#include <QDateTime>
#include <QList>
#include <functional>
#include <memory>

struct PluginContext;
struct TrendRequest;
namespace dbaccess { class Session; }

struct ChartState
{
    // The charting component of one drawing. Default: the QPainter
    // component, writing only into <app>/HTML/Vorl.
    std::function<std::unique_ptr<chart::ChartApi>(PluginContext &)> ChartApi;
    // Largest on-time total (seconds) of one bucket among the tables of
    // `series` in [start, end).
    std::function<qint32(PluginContext &, dbaccess::Session &, const QList<DiscreteProperty> &series,
                         const QString &dateColumn, qint16 periodIndex, const QDateTime &start, const QDateTime &end)>
        BarChartMax;
    // Fills `row` with the on-time per data index in units of `unitSeconds`;
    // true when the table had rows in the window.
    std::function<bool(PluginContext &, const TrendRequest &, dbaccess::Session &, const QString &table,
                       const QString &dateColumn, qint16 periodIndex, const QDateTime &start, const QDateTime &end, chart::Values &row,
                       qint32 unitSeconds, qint32 cap)>
        PopulateBarChart;

    // The group chart's closed buckets, kept between drawings.
    ClosedBuckets closedBuckets;

    ChartState();
};

// <app>/HTML/Vorl: the folder of the chart images.
QString ChartImageFolder(PluginContext &ctx);
