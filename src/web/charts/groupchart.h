#pragma once
// The group chart: the selected trend group over the selected period, drawn
// into the client's chart image (gChartImagePath) for every period but
// Forecast. True when the image was written; false when nothing was there to
// draw or the drawing failed (logged " Draw CD Chart "), in which case an
// earlier image stays as it was.

#include <QString>

struct PluginContext;
struct TrendRequest;

bool DrawCDChart(PluginContext &ctx, TrendRequest &request, const QString &aggregate, float valueScale);
