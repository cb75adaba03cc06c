// The trends page request: first visit or post of the page's own form.
#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/services.h"
#include "core/services/webpages.h"
#include "web/framework/formvalue.h"
#include "web/pages/statistics.h"
#include "web/pages/trendspage.h"
#include "web/trends/periods.h"
#include "web/trends/trendgroups.h"

using namespace trends;

namespace {

// Decides what the trends page shows, then hands the filled request to FormatTemperatureScreen.
// Temperature_ASP takes one of three ways: a post of the groups page goes to that page's service,
// a filled EndDate field means the page's own form and goes through ClientRequest, and anything
// else is a visit that starts from the saved defaults. In both trends ways the period is worked
// out first and the group loaded after it. ClientRequest also saves the choices, so they become
// the defaults of the next visit. Include flags are stored only when the group is unchanged.
const QString kIni = QString::fromLatin1(IniFile);
const QString kSection = QStringLiteral("Temperature");

// The start of the next full hour as the End box would name it.
QString nextHourText(PluginContext &ctx)
{
    // Only the hour is kept of the time an hour ahead: 14:20 gives 15, and 23:30 gives 0 on the
    // next day's date.
    const QDateTime next = ctx.now().addSecs(3600);
    return ShortDateText(ctx.trends.locale, next.date()) + QLatin1Char(' ') + QString::number(next.time().hour());
}

bool wideChart(PluginContext &ctx)
{
    const QStringList &widths = ctx.settings.ClientChartOverallWidth;
    const int screen = ctx.web.gScreenIndex;
    // Checked by hand because at() does not throw on a bad index. The error reaches
    // Temperature_ASP, which logs it before anything of the page is written.
    if (screen < 0 || screen >= widths.size())
        throw VbError(VbError::SubscriptOutOfRange, QStringLiteral("Subscript out of range"));
    return CDbl(widths.at(screen).trimmed()) > 999;
}

// The include flags of this page's chart items, in order (without address).
QStringList chartItemKeys(PluginContext &ctx, const TrendRequest &t)
{
    QStringList keys;
    if (t.gPeriodIndex == ForecastPeriod) {
        for (const QString &label : std::as_const(t.gForecastLabels))
            keys << AspKeyOfLabel(label, true);
    } else {
        for (int i = 0; i < t.group.DisplaySensorCount && i < t.group.size(); ++i)
            keys << SlotAspKey(ctx, t, i);
    }
    return keys;
}

bool anyFlagStored(PluginContext &ctx, const QStringList &keys)
{
    for (const QString &key : keys) {
        if (!ReadAspFlag(ctx, key).isEmpty())
            return true;
    }
    return false;
}

// Stores the boxes the posted page showed, ticked or not; a box it did not
// show (a page drawn while the database was busy has no statistics rows,
// the Line style has no boxes) leaves the stored selection as it is. The
// selection is one for everyone unless it is kept per client, so a page
// that could not show it must never change it.
void storeShownBoxes(PluginContext &ctx, TrendRequest &t, const QStringList &keys)
{
    for (const QString &key : keys) {
        if (key.isEmpty() || GetFormValue(ctx, ShownBoxField(key)).isEmpty())
            continue;
        const bool ticked = !GetFormValue(ctx, QStringLiteral("Inc") + key).isEmpty();
        if (ticked)
            t.gChartItemsSelected = true;
        ctx.hs->SaveIniSetting(QStringLiteral("ASP"), AspFullKey(ctx, key),
                               ticked ? QStringLiteral("checked") : QString(), kIni);
    }
}

void sameGroupPosted(PluginContext &ctx, TrendRequest &t)
{
    const bool forecast = t.gPeriodIndex == ForecastPeriod;
    if (forecast)
        t.gGraphStyle = QStringLiteral("LinTab");
    const QString priorPeriod = GetFormValue(ctx, QStringLiteral("priorPeriod"));
    // True on a move into or out of the forecast, "14" being taken as the forecast's posted
    // number. From 3 to the forecast both sides are true; from 14 to another period both are
    // false; when the kind stays the same they differ.
    const bool classChange = (priorPeriod != QLatin1String("14")) == forecast;
    if (classChange) {
        // The posted boxes belong to the other kind of page, so none are stored; stored forecast
        // flags alone can mark a selection.
        if (forecast && anyFlagStored(ctx, chartItemKeys(ctx, t)))
            t.gChartItemsSelected = true;
        return;
    }
    if (t.gChartRedraw) {
        t.gChartItemsSelected = true;
        return;
    }
    const QStringList keys = chartItemKeys(ctx, t);
    storeShownBoxes(ctx, t, keys);
    // Comes after the storing, so that it looks at the new flags. It can still find one ticked
    // earlier whose box was not on the posted page.
    if (!t.gChartItemsSelected && anyFlagStored(ctx, keys))
        t.gChartItemsSelected = true;
}

} // namespace

void ClientRequest(PluginContext &ctx, TrendRequest &request)
{
    TrendRequest &t = request;
    try {
        t.gEndDateText = GetFormValue(ctx, QStringLiteral("EndDate")).trimmed();
        // A blank alone does not prove that an hour follows, since a date format may hold blanks
        // itself; hence the IsDateAlone test. A date by itself gets hour 0.
        if (t.gEndDateText.toLower() == QLatin1String("now"))
            t.gRequestedEnd = nextHourText(ctx);
        else if (t.gEndDateText.contains(QLatin1Char(' ')) && !IsDateAlone(ctx.trends.locale, t.gEndDateText))
            t.gRequestedEnd = t.gEndDateText;
        else
            t.gRequestedEnd = t.gEndDateText + QStringLiteral(" 0");
        t.gPeriodName = GetFormValue(ctx, QStringLiteral("Period"));
        t.gStartDate = ComputePeriod(ctx, t, t.gPeriodName, t.gRequestedEnd);
        GetGroup(ctx, t, GetFormValue(ctx, QStringLiteral("Group")));
        if (GetFormValue(ctx, QStringLiteral("PriorGroup")) == t.gGroupName)
            sameGroupPosted(ctx, t);
        t.gAggregate = CheckedAggregate(ctx, t.gAggregate);
        // Saved last, so an error above leaves the stored defaults as they were.
        ctx.hs->SaveIniSetting(kSection, QStringLiteral("DefaultGraph"), t.gGraphStyle, kIni);
        ctx.hs->SaveIniSetting(kSection, QStringLiteral("DefaultPeriod"), t.gPeriodName, kIni);
        ctx.hs->SaveIniSetting(kSection, QStringLiteral("DefaultAggregate"), t.gAggregate, kIni);
        ctx.hs->SaveIniSetting(kSection, QStringLiteral("SelectedGroup"), t.gGroupName, kIni);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" ClientRequest:"), e);
    }
}

void Temperature_ASP(PluginContext &ctx)
{
    TrendRequest request;
    Temperature_ASP(ctx, request);
}

void Temperature_ASP(PluginContext &ctx, TrendRequest &request)
{
    TrendRequest &t = request;
    // Taken before the first read, as the mark WriteStatisticsTable compares with to tell an empty
    // period from reads given up.
    t.ReadsNotMadeBefore = ctx.core.DatabaseOutage.seen;
    try {
        const QString group = GetFormValue(ctx, QStringLiteral("Group"));
        if (!GetFormValue(ctx, QStringLiteral("Aggregate")).isEmpty()
            && GetFormValue(ctx, QStringLiteral("Temperature")).isEmpty()) {
            ctx.web.gTrendPageBuffer->Add(RequireService(ctx.services.pages, "WebPages").TemperatureGroup_ASP());
            return;
        }
        t.gWideChart = wideChart(ctx);
        FillPeriodTable(ctx, t);
        t.gStatisticsColumns = 2;
        t.gChartItemsSelected = false;
        t.gHourGiven = false;
        t.gChartRedraw = !GetFormValue(ctx, QStringLiteral("Chart")).isEmpty();
        if (!GetFormValue(ctx, QStringLiteral("EndDate")).isEmpty()) {
            ClientRequest(ctx, t);
            // The mini graph needs the line for one sensor. Tested after ClientRequest, because
            // that can still change the style: a forecast post becomes LinTab.
            if (t.gGraphStyle == QLatin1String("Color") || t.gGraphStyle == QLatin1String("All"))
                t.gStatisticsColumns = 1;
            FormatTemperatureScreen(ctx, t, t.gGraphStyle != QLatin1String("Table"));
            return;
        }
        t.gRequestedEnd = nextHourText(ctx);
        t.gEndDateText = QStringLiteral("Now");
        t.gPeriodName = ctx.hs->GetIniSetting(kSection, QStringLiteral("DefaultPeriod"), QStringLiteral("24Hour"), kIni);
        t.gStartDate = ComputePeriod(ctx, t, t.gPeriodName, t.gRequestedEnd);
        GetGroup(ctx, t, !group.isEmpty() ? group
                                       : ctx.hs->GetIniSetting(kSection, QStringLiteral("SelectedGroup"),
                                                               QStringLiteral("Default"), kIni));
        const QString &style = t.gGraphStyle;
        // Unlike a posted form, a visit draws the chart only for Line and LinSel, or for other
        // styles but Table when alwaysShowGraph is set.
        const bool showChart = style == QLatin1String("Line") || style == QLatin1String("LinSel")
            || (style != QLatin1String("Table") && ctx.settings.alwaysShowGraph);
        if (showChart)
            t.gStatisticsColumns = 1;
        FormatTemperatureScreen(ctx, t, showChart);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" Temperature ASP:"), e);
    }
}
