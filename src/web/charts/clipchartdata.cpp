// Series clipping to the group's axis limits.
#include "web/charts/clipchartdata.h"

#include "core/logging.h"
#include "core/vbconvert.h"

void ClipChartData(PluginContext &ctx, const QString &minText, const QString &maxText,
                   QList<chart::Values> &seriesValues, int seriesIndex, double noValue)
{
    try {
        const bool hasMin = IsNumeric(minText);
        const bool hasMax = IsNumeric(maxText);
        // With no usable limit the call ends before the index is looked at, so a bad index goes
        // unnoticed.
        if (!hasMin && !hasMax)
            return;
        // Caught below: a bad index is logged and leaves every series as it was.
        if (seriesIndex < 0 || seriesIndex >= seriesValues.size())
            throw VbError(VbError::SubscriptOutOfRange);
        const float lower = hasMin ? CSng(Val(minText)) : 0;
        const float upper = hasMax ? CSng(Val(maxText)) : 0;
        chart::Values &values = seriesValues[seriesIndex];
        for (double &v : values) {
            if (v == noValue)
                continue;
            // Value and limit are both rounded to single precision: 70.1 against an upper limit
            // "70.1" (70.0999985 as a float) would otherwise count as above it.
            const float f = CSng(v);
            if ((hasMin && f < lower) || (hasMax && f > upper))
                v = noValue;
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" Draw CD Chart "), e);
    }
}
