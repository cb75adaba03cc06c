#pragma once
// The chart and graph routines the trends page calls: the group chart, the
// forecast chart, the mini graphs and their legend, the forecast comparison
// table and the on-time statistics of on/off tables. Declared here, below the
// pages and the charts; web/charts implements it (makeTrendCharts) and
// src/plugin installs it as ctx.services.trendCharts. The drawing routines
// take the page's request (period, group, chart file names, statistics
// ranges). Every routine catches and logs its own errors; none throws to the
// page.

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

struct PluginContext;
struct TrendRequest;
namespace dbaccess { class Session; }

class TrendCharts
{
public:
    virtual ~TrendCharts() = default;

    // The group chart into gChartImagePath; true when a chart was drawn,
    // false when nothing was selected, the selected series had no row in
    // the window, or drawing failed (request.ChartResult says which).
    virtual bool DrawCDChart(TrendRequest &request, const QString &aggregate, float divisor) = 0;
    // The Forecast period's chart into gChartImagePath; true when drawn.
    virtual bool DrawCDForecast(const TrendRequest &request, const QString &aggregate, float divisor) = 0;
    // Mini graph of one statistics row (HTML; "" when none). The strips of
    // one page are read together where they can be, the first from the
    // folds the statistics pass left in the request.
    virtual QString DrawGraph(TrendRequest &request, const QString &database, const QString &table,
                              const QString &aggregate, const QString &field, float min, float max) = 0;
    // On/off strip of one on/off table (HTML; "" when none).
    virtual QString DrawDiscrete(const TrendRequest &request, const QString &table) = 0;
    // Appends the mini graphs' time legend to gTrendPageBuffer.
    virtual void WriteLegend(const TrendRequest &request, int cells, int step, int pixels, int height, int first,
                             int wrap, const QString &unitName, int offset) = 0;
    // Refreshes tblTemperatureForecast for the Forecast period.
    virtual void BuildForecastTable() = 0;
    // Makes sure the on/off table has its Duration column and fills it.
    virtual void BarChartDuration(dbaccess::Session &session, const QString &table, const QString &dateColumn,
                                  const QDateTime &start) = 0;
    // Largest and smallest on-time total (seconds) of one hour (periods
    // 0..6) or day (7..14) in [start, end); empty after a failure.
    virtual QList<qint32> BarChartDurationMaxMin(dbaccess::Session &session, const QString &table,
                                                 const QString &dateColumn, qint16 periodIndex,
                                                 const QDateTime &start, const QDateTime &end) = 0;
};

// The routines of web/charts (web/charts/trendcharts.cpp).
std::unique_ptr<TrendCharts> makeTrendCharts(PluginContext &ctx);

// The installed service; VbError(ObjectNotSet) naming "TrendCharts" when
// there is none.
TrendCharts &trendCharts(PluginContext &ctx);
