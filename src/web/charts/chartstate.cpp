// Default chart component and on-time bar routines.
#include "web/charts/chartstate.h"

#include "core/plugincontext.h"
#include "platform/chart/painterchart.h"
#include "web/charts/ontimebars.h"

QString ChartImageFolder(PluginContext &ctx)
{
    return ctx.hs->GetAppPath() + QStringLiteral("/HTML/Vorl");
}

ChartState::ChartState()
{
    ChartApi = [](PluginContext &ctx) -> std::unique_ptr<chart::ChartApi> {
        return std::make_unique<chart::PainterChartApi>(ChartImageFolder(ctx));
    };
    // The leading colons pick the free function of ontimebars.h; the bare name means the member
    // here, which would then be assigned to itself and stay empty.
    BarChartMax = ::BarChartMax;
    PopulateBarChart = ::PopulateBarChart;
}
