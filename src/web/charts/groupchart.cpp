// The group chart routine: one helper per stage, in order, over one
// working-data struct that every path drops at the end.
#include "web/charts/groupchart.h"

#include "core/logging.h"
#include "web/charts/groupchartwork.h"

bool DrawCDChart(PluginContext &ctx, TrendRequest &request, const QString &aggregate, float valueScale)
{
    try {
        groupchart::Work w(ctx, request);
        w.foldAsRead = true;
        groupchart::SetUpWork(w, aggregate, valueScale);
        groupchart::SelectSeries(w);
        groupchart::RunQueries(w);
        groupchart::BuildValueRows(w);
        groupchart::ChooseAxes(w);
        groupchart::AddDiscreteSeries(w);
        if (!w.HaveRows)
            return false;
        groupchart::DrawChart(w);
        return true;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" Draw CD Chart "), e);
        return false;
    }
}
