#pragma once
// Blanks the values of one chart series that lie outside the axis limits a
// user fixed for the group, so they show as gaps instead of running off the
// plot. A limit counts only when its text is numeric; values equal to a limit
// stay. Errors are logged " Draw CD Chart " and end the call.

#include "platform/chart/chartapi.h"

#include <QList>
#include <QString>

struct PluginContext;

void ClipChartData(PluginContext &ctx, const QString &minText, const QString &maxText,
                   QList<chart::Values> &seriesValues, int seriesIndex, double noValue);
