#pragma once
// The chart and graph routines the trends page calls, as hooks: the group
// chart, the forecast chart, the mini graphs and their legend, the forecast
// comparison table and the on-time statistics of on/off tables. The
// constructor points each at its routine; tests may replace them. Every
// routine catches and logs its own errors; none throws to the page.

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

struct PluginContext;
namespace dbaccess { class Session; }

struct ChartHooks
{
    // The group chart into gChartImagePath; true when a chart was drawn,
    // false when nothing was selected or drawing failed.
    std::function<bool(PluginContext &, const QString &aggregate, float divisor)> DrawCDChart;
    // The Forecast period's chart into gChartImagePath; true when drawn.
    std::function<bool(PluginContext &, const QString &aggregate, float divisor)> DrawCDForecast;
    // Mini graph of one statistics row (HTML; "" when none).
    std::function<QString(PluginContext &, const QString &database, const QString &table, const QString &aggregate,
                          const QString &field, float min, float max)>
        DrawGraph;
    // On/off strip of one on/off table (HTML; "" when none).
    std::function<QString(PluginContext &, const QString &table)> DrawDiscrete;
    // Appends the mini graphs' time legend to gTrendPageBuffer.
    std::function<void(PluginContext &, int cells, int step, int pixels, int height, int first, int wrap,
                       const QString &unitName, int offset)>
        WriteLegend;
    // Refreshes tblTemperatureForecast for the Forecast period.
    std::function<void(PluginContext &)> BuildForecastTable;
    // Makes sure the on/off table has its Duration column and fills it.
    std::function<void(PluginContext &, dbaccess::Session &, const QString &table, const QString &dateColumn,
                       const QDateTime &start)>
        BarChartDuration;
    // Largest and smallest on-time total (seconds) of one hour (periods
    // 0..6) or day (7..14) in [start, end); empty after a failure.
    std::function<QList<qint32>(PluginContext &, dbaccess::Session &, const QString &table,
                                const QString &dateColumn, qint16 periodIndex, const QDateTime &start,
                                const QDateTime &end)>
        BarChartDurationMaxMin;

    ChartHooks();
};
