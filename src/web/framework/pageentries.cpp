// Page entries of hspi with the request guard.
#include "web/framework/pageentries.h"

#include "platform/host/api/pagehead.h"

#include "core/cwaitndispatch.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/services.h"
#include "core/services/webpages.h"
#include "web/framework/framesteps.h"
#include "web/framework/pageframe.h"
#include "web/framework/pagescope.h"

#include <QScopeGuard>
#include <algorithm>

namespace {

// Steps 2-4 of an entry: count this request in, note a new highest count
// and wait for an earlier request that can end first.
void countIn(PluginContext &ctx, const QString &entryName)
{
    WebState &web = ctx.web;
    ++web.gPendingPageRequests;
    ++web.PageRequestsOnStack;
    if (web.gPendingPageRequests > web.MaxPendingPageRequests) {
        web.MaxPendingPageRequests = web.gPendingPageRequests;
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Maximum simultaneous ASP requests now = %1").arg(web.gPendingPageRequests));
    }
    if (web.gPendingPageRequests > 1 && WaitForPriorServiceComplete(ctx, web.gPendingPageRequests)) {
        LogMessage(ctx, kLogSource,
                   entryName + QStringLiteral(" 10 second Timeout On Pending ASP Request with pending level %1")
                                   .arg(web.gPendingPageRequests));
    }
}

// The end of every counted request, also after an error. A trace file that
// cannot be written must not keep the count up, so its failure is dropped
// here: the request itself has already been answered or logged.
void countOut(PluginContext &ctx, const QString &traceText)
{
    WebState &web = ctx.web;
    --web.gPendingPageRequests;
    web.PageRequestsOnStack = std::max(web.PageRequestsOnStack - 1, 0);
    try {
        if (ctx.core.TraceOn)
            WriteTrace(ctx, traceText + QString::number(web.gPendingPageRequests));
    } catch (const platform::PlatformError &) {
    }
    if (web.gPendingPageRequests < 0)
        web.gPendingPageRequests = 0;
}

} // namespace

QString GroupLinkPage(const QString &link)
{
    // The value goes back to the browser inside a quoted attribute; escaped,
    // the browser still posts exactly the text it sent.
    QString value = link.toHtmlEscaped();
    value.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    // The viewport keeps a phone from drawing the page at a desktop's width
    // for the moment it shows.
    return QStringLiteral("<HTML><HEAD>") + host::pageHeadLines()
        + QStringLiteral("</HEAD><BODY onload='document.qdz.submit()'><form name='qdz' method='post' "
                         "action='/Temperature.asp' target='_top'><input type='hidden' name='Group' value='")
        + value + QStringLiteral("'></form></body></html>");
}

bool WaitForPriorServiceComplete(PluginContext &ctx, qint32 level)
{
    try {
        // An earlier request beneath the caller on the stack goes on only
        // once the caller has returned: waiting for it would only hold it,
        // and the database or bus call it waits in, for the ten seconds.
        // Only requests in service beside the stack can end meanwhile.
        if (ctx.web.gPendingPageRequests - ctx.web.PageRequestsOnStack <= 0)
            return false;
        // The wait serves the event loop, so further requests run nested
        // inside it; the request they would wait for is this one, which
        // cannot end before they do. Only one request waits at a time: the
        // others are answered at once instead of nesting one wait deeper each.
        if (ctx.web.WaitingForPriorService)
            return false;
        ctx.web.WaitingForPriorService = true;
        const auto waited = qScopeGuard([&] { ctx.web.WaitingForPriorService = false; });
        CWaitNDispatch wait(ctx);
        RequireService(ctx.web.frameSteps, "PageFrameSteps").PrepareWait(wait);
        const QString releaseDevice = ctx.core.gBaseCode + QStringLiteral("64");
        int steps = 0;
        while (steps < 10 && ctx.web.gPendingPageRequests >= level) {
            if (ctx.hs->isOn(releaseDevice)) {
                LogMessage(ctx, kLogSource,
                           QStringLiteral("Device %1 now on so abort out of pending ASP queue").arg(releaseDevice));
                wait.Cancel();
                break;
            }
            wait.Wait(1000);
            ++steps;
        }
        return steps == 10;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("WaitForPriorServiceComplete:"), e);
        return false;
    }
}

QString TemperatureAsp(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response)
{
    WebState &web = ctx.web;
    QString result;
    int step = 1;
    try {
        if (ctx.core.TraceOn)
            WriteTrace(ctx, QStringLiteral("Trend Pending=%1").arg(web.gPendingPageRequests));
        step = 2;
        countIn(ctx, QStringLiteral("TemperatureASP"));
        step = 5;
        const QString link = request.QueryString(QStringLiteral("Link"));
        result = link.isEmpty() ? TemperaturePage(ctx, request, response) : GroupLinkPage(link);
        web.gPreviousPage = web.gCurrentPage;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("TemperatureASP"), e, step);
    }
    countOut(ctx, QStringLiteral("Trend End Pending="));
    return result;
}

QString ForecastASP(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response)
{
    PageScope scope(ctx.web);
    QString result;
    try {
        if (ctx.core.TraceOn)
            WriteTrace(ctx, QStringLiteral("Forecast Pending=%1").arg(ctx.web.gPendingPageRequests));
        countIn(ctx, QStringLiteral("ForecastASP"));
        result = RequireService(ctx.services.pages, "WebPages").ForecastPage(request, response);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("ForecastASP Error:"), e);
    }
    countOut(ctx, QStringLiteral("Forecast End Pending="));
    return result;
}

QString TemperatureGroupAsp(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response)
{
    PageScope scope(ctx.web, &request, &response);
    try {
        StartPageFrame(ctx, request, response);
        return RequireService(ctx.services.pages, "WebPages").TemperatureGroup_ASP();
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("TemperatureGroupASP Error:"), e);
        return QString();
    }
}
