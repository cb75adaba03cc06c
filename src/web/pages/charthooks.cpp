// The trends page's chart hooks point at the real routines of web/charts
// and web/pages. The two stand-in chart drawers stay for tests: they write
// a plain image of the chart's size.
#include "web/pages/charthooks.h"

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
#include "web/pages/trendgroups.h"

#include <QImage>
#include <QSaveFile>

namespace {

int listNumber(const QStringList &list, int index, int fallback)
{
    bool ok = false;
    const int v = list.value(index).trimmed().toInt(&ok);
    return ok && v > 0 ? v : fallback;
}

bool writePlainChart(PluginContext &ctx, const QString &tag)
{
    try {
        const int screen = ctx.web.gScreenIndex;
        const int width = std::min(listNumber(ctx.settings.ClientChartOverallWidth, screen, 600), 4000);
        const int height = std::min(listNumber(ctx.settings.ClientChartImageHeight, screen, 300), 4000);
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        QSaveFile file(ctx.trends.gChartImagePath);
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "JPG") || !file.commit())
            throw platform::PlatformError(QStringLiteral("cannot write ") + ctx.trends.gChartImagePath);
        return true;
    } catch (const std::exception &e) {
        LogMessage(ctx, QStringLiteral("Vorlanta"), tag, e);
        return false;
    }
}

bool anyGroupItemSelected(PluginContext &ctx)
{
    for (int i = 0; i < ctx.trends.group.DisplaySensorCount; ++i) {
        if (!trends::ReadAspFlag(ctx, trends::SlotAspKey(ctx, i)).isEmpty())
            return true;
    }
    return false;
}

bool anyForecastItemSelected(PluginContext &ctx)
{
    for (const QString &label : std::as_const(ctx.trends.gForecastLabels)) {
        if (!trends::ReadAspFlag(ctx, trends::AspKeyOfLabel(label, true)).isEmpty())
            return true;
    }
    return false;
}

} // namespace

bool StandInDrawCDChart(PluginContext &ctx, const QString &, float)
{
    return anyGroupItemSelected(ctx) && writePlainChart(ctx, QStringLiteral(" Draw CD Chart "));
}

bool StandInDrawCDForecast(PluginContext &ctx, const QString &, float)
{
    return anyForecastItemSelected(ctx) && writePlainChart(ctx, QStringLiteral(" DrawCDForecast"));
}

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
