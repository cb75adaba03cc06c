/*
 * Derives a page's reload delay from the last row's time and the interval of whichever logging is
 * on, UseTemp05 being asked first.
 */
#include "database/refreshinterval.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"

qint32 NextRefreshInterval(PluginContext &ctx)
{
    try {
        const SettingsVars &s = ctx.settings;
        double minutes = 0;
        if (s.UseTemp05)
            minutes = CDbl(s.T05SampleInterval);
        else if (s.UseDatabase)
            minutes = CDbl(s.DataCollectionInterval);
        else
            return 60;
        const QDateTime last = ctx.database.LastLogTime;
        if (!last.isValid())
            return 60; // no row time yet: as if the last row were long ago
        const QDateTime next = last.addSecs(CLng(minutes * 60 * s.RefreshImageRate));
        // With 5 minutes, a rate of 1 and a row 100 seconds old, 300 - 100 - 20 gives 180; an
        // overdue row goes negative and gives 60.
        const qint32 seconds = CLng(double(next.toSecsSinceEpoch() - ctx.now().toSecsSinceEpoch()) - 20);
        return seconds < 10 ? 60 : seconds;
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("NextRefreshInterval:"), e, 20);
    }
    return 0;
}
