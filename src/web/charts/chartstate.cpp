// Default chart component and the stand-ins of the on-time bar routines.
#include "web/charts/chartstate.h"

#include "core/plugincontext.h"
#include "platform/chart/painterchart.h"

QString ChartImageFolder(PluginContext &ctx)
{
    return ctx.hs->GetAppPath() + QStringLiteral("/HTML/Vorl");
}

ChartState::ChartState()
{
    ChartApi = [](PluginContext &ctx) -> std::unique_ptr<chart::ChartApi> {
        return std::make_unique<chart::PainterChartApi>(ChartImageFolder(ctx));
    };
    BarChartMax = [](PluginContext &, dbaccess::Session &, const QList<DiscreteProperty> &, const QString &, qint16,
                     const QDateTime &, const QDateTime &) { return qint32(0); };
    PopulateBarChart = [](PluginContext &, dbaccess::Session &, const QString &, const QString &, qint16,
                          const QDateTime &, const QDateTime &, chart::Values &, qint32, qint32) { return false; };
}
