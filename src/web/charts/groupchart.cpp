// The group chart routine: one helper per stage, in order, over one
// working-data struct that every path drops at the end.
#include "web/charts/groupchart.h"

#include "core/logging.h"
#include "web/charts/groupchartwork.h"
#include "web/trends/trendrequest.h"

bool DrawCDChart(PluginContext &ctx, TrendRequest &request, const QString &aggregate, float valueScale)
{
    using End = TrendRequest::ChartEnd;
    request.ChartResult = End::Failed; // until it ends otherwise
    try {
        groupchart::Work w(ctx, request);
        w.foldAsRead = true;
        groupchart::SetUpWork(w, aggregate, valueScale);
        groupchart::SelectSeries(w);
        groupchart::RunQueries(w);
        groupchart::BuildValueRows(w);
        groupchart::ChooseAxes(w);
        groupchart::AddDiscreteSeries(w);
        if (!w.HaveRows) {
            // Nothing to draw: nothing ticked, or the ticked series have no
            // row in the window (unless a source could not be read at all).
            request.ChartResult = !w.SeriesChosen ? End::NothingSelected
                                  : w.SourceDropped ? End::Failed
                                                    : End::NoRows;
            return false;
        }
        groupchart::DrawChart(w);
        request.ChartResult = End::Drawn;
        return true;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" Draw CD Chart "), e);
        return false;
    }
}
