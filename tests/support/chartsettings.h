#pragma once
// The chart settings of a 700 x 305 client chart (plot 560 x 220, 8-point
// texts, the usual line widths and symbols), shared by the group chart's
// tests and the chart benchmarks.

#include "settings/settingsvars.h"

inline void setClientChartSettings(SettingsVars &s)
{
    s.ClientChartOverallWidth = QStringList{QStringLiteral("700")};
    s.ClientChartImageHeight = QStringList{QStringLiteral("305")};
    s.ClientChartWidth = QStringList{QStringLiteral("560")};
    s.ClientChartHeight = QStringList{QStringLiteral("220")};
    for (QStringList *l : {&s.ClientChartLegendSize, &s.ClientChartUpdateTimeSize, &s.ClientChartAxisSize,
                           &s.ClientChartAxisTitleSize})
        *l = QStringList{QStringLiteral("8")};
    s.LegendLeft = 55;
    s.LegendHeight = 45;
    s.LineChartBorderColor = QStringLiteral("14540253");
    s.LineChartCenterColor = QStringLiteral("16777215");
    s.LineWidthTemperature = 2;
    s.LineWidthOther = 1;
    s.SymbolSizeL = 5;
}
