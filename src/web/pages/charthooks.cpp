// The trends page's chart hooks point at the real routines of web/charts
// and web/pages.
#include "web/trends/charthooks.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "database/sensortables.h"
#include "web/charts/forecastchart.h"
#include "web/charts/groupchart.h"
#include "web/charts/minigraph.h"
#include "web/charts/minilegend.h"
#include "web/charts/onoffstrip.h"
#include "web/charts/ontimebars.h"
#include "web/pages/forecastcompare.h"

// Fills a new hook set with the real global chart routines, so drawing through the hooks reaches
// them. The leading :: matters: inside the constructor the bare name means the member itself.
// DrawGraph instead takes what MiniGraphHook() returns.
ChartHooks::ChartHooks()
{
    DrawCDChart = ::DrawCDChart;
    DrawCDForecast = ::DrawCDForecast;
    DrawGraph = MiniGraphHook();
    DrawDiscrete = ::DrawDiscrete;
    WriteLegend = ::WriteLegend;
    BuildForecastTable = ::BuildForecastTable;
    BarChartDuration = ::BarChartDuration;
    BarChartDurationMaxMin = ::BarChartDurationMaxMin;
}
