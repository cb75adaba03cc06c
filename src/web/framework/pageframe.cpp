// Page frame and dispatcher of "/Temperature.asp".
#include "web/framework/pageframe.h"

#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/services.h"
#include "core/services/setupwebpages.h"
#include "core/services/webpages.h"
#include "core/vbconvert.h"
#include "web/framework/includepages.h"
#include "web/framework/pagescope.h"
#include "web/framework/pagetemplate.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/formvalue.h"
#include "web/framework/framesteps.h"

#include <QFileInfo>

namespace {

// The help document's address on the host (a file below HTML/).
const QString kHelpAddress = QStringLiteral("/Help/Vorlanta/Vorlanta_Readme.pdf");

// The setup pages by their Page value.
struct SetupRoute
{
    const char16_t *page;
    QString (SetupWebPages::*entry)(host::WebRequest &, host::WebResponse &);
};
constexpr SetupRoute kSetupRoutes[] = {
    {u"sensor", &SetupWebPages::StatusPage},       {u"interface", &SetupWebPages::InterfacePage},
    {u"forecast", &SetupWebPages::ForecastUIPage}, {u"files", &SetupWebPages::DevicesPage},
    {u"temp0x", &SetupWebPages::Temp0xPage},       {u"display", &SetupWebPages::DisplayPage},
    {u"database", &SetupWebPages::DatabaseUIPage},
};

WebPages &mainPages(PluginContext &ctx)
{
    return RequireService(ctx.services.pages, "WebPages");
}

host::WebRequest &currentRequest(PluginContext &ctx)
{
    if (!ctx.web.gRequest)
        throw VbError(VbError::ObjectNotSet);
    return *ctx.web.gRequest;
}

host::WebResponse &currentResponse(PluginContext &ctx)
{
    if (!ctx.web.gResponse)
        throw VbError(VbError::ObjectNotSet);
    return *ctx.web.gResponse;
}

PageTemplateEngine &pageScript(PluginContext &ctx)
{
    if (!ctx.web.PageScript)
        throw VbError(VbError::ObjectNotSet, QStringLiteral("Object required: 'PageScript'"));
    return *ctx.web.PageScript;
}

QString trendsPage(PluginContext &ctx)
{
    WebState &web = ctx.web;
    if (!web.gTrendPageBuffer)
        throw VbError(VbError::ObjectNotSet, QStringLiteral("Object required: 'gTrendPageBuffer'"));
    mainPages(ctx).Temperature_ASP();
    return web.gTrendPageBuffer->value();
}

// The help document is a file of the installation below HTML/. The browser
// that asked gets it (a redirect to its address), or a short page saying it
// is missing; a page request never opens anything on the server itself.
QString helpPage(PluginContext &ctx)
{
    if (QFileInfo(HelpDocumentPath(ctx)).isFile()) {
        currentResponse(ctx).Redirect(kHelpAddress);
        return QStringLiteral("<p><a href=\"%1\">Vorlanta help</a></p>").arg(kHelpAddress);
    }
    return QStringLiteral("<p>The help document %1 is not installed.</p>").arg(HtmlText(kHelpAddress));
}

// Reads that met a database that did not answer (locked by another
// program, or its server away) left parts of the page out: a line at its
// top says so. The next request reads again.
void noteDatabaseBusy(QString &body)
{
    static const QString line = QStringLiteral(
        "<p class=\"dbbusy\">The database is busy: this page shows what could be read. "
        "Load the page again to read it afresh.</p>\n");
    const qsizetype bodyTag = body.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
    const qsizetype at = bodyTag < 0 ? -1 : body.indexOf(QLatin1Char('>'), bodyTag);
    body.insert(at < 0 ? 0 : at + 1, line);
}

// Header mode 1: the host's include pages, built on the first request.
void includePageFrame(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response)
{
    const QVariantList objects{QVariant::fromValue(static_cast<void *>(&request)),
                               QVariant::fromValue(static_cast<void *>(&response))};
    if (!ctx.web.PageScriptBuilt) {
        HTMLInit(ctx);
        pageScript(ctx).Run(QStringLiteral("setObjects"), objects);
        HTMLBuild(ctx);
        pageScript(ctx).Run(QStringLiteral("startmiscfunctionsasp"));
    } else {
        pageScript(ctx).Run(QStringLiteral("setObjects"), objects);
    }
    pageScript(ctx).Run(QStringLiteral("SecurityCheck"));
    ctx.web.gTouchscreenClient = AnswerAsBoolean(pageScript(ctx).Run(QStringLiteral("startheaderasp")));
}

} // namespace

QString CheckboxValue(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("0") : QStringLiteral("1");
}

QString CheckedAttribute(bool flag)
{
    return flag ? QStringLiteral(" checked") : QString();
}

qint16 ScreenIndexFor(PluginContext &ctx, const QString &remoteAddr)
{
    const SettingsVars &s = ctx.settings;
    for (int i = 1; i <= 3; ++i) {
        const QString prefix = s.ClientIP.value(i);
        if (!prefix.isEmpty() && remoteAddr.startsWith(prefix))
            return s.ClientScreen.value(i);
    }
    return s.ClientScreen.value(0);
}

bool AnswerAsBoolean(const QVariant &answer)
{
    switch (answer.typeId()) {
    case QMetaType::UnknownType:
        return false; // an unset answer reads as False
    case QMetaType::Bool:
        return answer.toBool();
    case QMetaType::QString:
        return CBool(answer.toString());
    default:
        bool ok = false;
        const double v = answer.toDouble(&ok);
        if (!ok)
            throw VbError(VbError::TypeMismatch);
        return v != 0;
    }
}

QString HelpDocumentPath(PluginContext &ctx)
{
    return ctx.hs->GetAppPath() + QStringLiteral("/HTML") + kHelpAddress;
}

void StartPageFrame(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response)
{
    WebState &web = ctx.web;
    switch (ctx.settings.CompatibilityMode) {
    case 1:
        includePageFrame(ctx, request, response);
        break;
    case 0: {
        PageFrameSteps &steps = RequireService(web.frameSteps, "PageFrameSteps");
        steps.XStartMiscFunctionsASP(ctx);
        steps.XSecurityCheck(ctx);
        web.gTouchscreenClient = AnswerAsBoolean(steps.xStartHeaderASP(ctx));
        break;
    }
    default:
        web.gTouchscreenClient = false;
        break;
    }
}

QString DispatchPage(PluginContext &ctx, const QString &page)
{
    for (const SetupRoute &r : kSetupRoutes) {
        if (page == QStringView(r.page))
            return (RequireService(ctx.services.setupPages, "SetupWebPages").*r.entry)(currentRequest(ctx),
                                                                                       currentResponse(ctx));
    }
    if (page == QLatin1String("weather"))
        return mainPages(ctx).ForecastPage(currentRequest(ctx), currentResponse(ctx));
    if (page == QLatin1String("help"))
        return helpPage(ctx);
    if (page == QLatin1String("group") && GetFormValue(ctx, QStringLiteral("Temperature")).isEmpty())
        return mainPages(ctx).TemperatureGroup_ASP();
    return trendsPage(ctx);
}

namespace {

bool isPath(const QString &path, const char *target)
{
    return path.compare(QLatin1String(target), Qt::CaseInsensitive) == 0;
}

// The page a request to "/Temperature.asp" names, as the dispatch reads it:
// a setup page's or the groups page's own name; empty for any other page.
QString savingPage(const PluginContext &ctx, const host::WebRequest &request)
{
    QString page = request.QueryString(QStringLiteral("Page"));
    if (ctx.core.gHostV2 && page.isEmpty())
        page = request.Form(QStringLiteral("Page"));
    page = page.toLower();
    if (page == QLatin1String("group"))
        return page;
    for (const SetupRoute &r : kSetupRoutes) {
        if (page == QStringView(r.page))
            return page;
    }
    return QString();
}

} // namespace

bool RequestChangesState(const PluginContext &ctx, const QString &path, const host::WebRequest &request)
{
    if (request.FormKeys().isEmpty())
        return false; // nothing posted
    if (isPath(path, "/TemperatureGroup.asp"))
        return true;
    if (isPath(path, "/Forecast.asp"))
        return false;
    return !savingPage(ctx, request).isEmpty();
}

bool RequestReadsHistory(const PluginContext &ctx, const QString &path, const host::WebRequest &request)
{
    // The groups page lists the groups from the settings; the forecast
    // page reads the newest forecast row, and the history only for a view
    // of a time chosen in its form.
    if (isPath(path, "/TemperatureGroup.asp"))
        return false;
    const bool chosenView = !request.QueryString(QStringLiteral("Update")).isEmpty();
    if (isPath(path, "/Forecast.asp"))
        return chosenView;
    QString page = request.QueryString(QStringLiteral("Page"));
    if (ctx.core.gHostV2 && page.isEmpty())
        page = request.Form(QStringLiteral("Page"));
    page = page.toLower();
    if (page == QLatin1String("help"))
        return false;
    if (page == QLatin1String("weather"))
        return chosenView;
    // A group posted to the groups page is its chart: the trends page.
    if (page == QLatin1String("group"))
        return !request.Form(QStringLiteral("Temperature")).isEmpty();
    for (const SetupRoute &r : kSetupRoutes) {
        if (page == QStringView(r.page))
            return false;
    }
    return true;
}

QString FormPageAddress(const PluginContext &ctx, const QString &path, const host::WebRequest &request)
{
    if (isPath(path, "/TemperatureGroup.asp") || isPath(path, "/Forecast.asp"))
        return path;
    const QString page = savingPage(ctx, request);
    return page.isEmpty() ? path : QStringLiteral("/Temperature.asp?Page=") + page;
}

QString TemperaturePage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response)
{
    WebState &web = ctx.web;
    PageScope scope(web, &request, &response, std::make_unique<FastString>());
    int step = 2;
    try {
        web.gRemoteAddr = request.ServerVariables(QStringLiteral("REMOTE_ADDR"));
        web.gScreenIndex = ScreenIndexFor(ctx, web.gRemoteAddr);
        step = 4;
        if (ctx.settings.DebugLog) {
            LogMessage(ctx, QString::fromLatin1(kDebugSource),
                       QStringLiteral("Current IP=%1, Client Index=%2,Chart Size=%3x%4")
                           .arg(web.gRemoteAddr)
                           .arg(web.gScreenIndex)
                           .arg(ctx.settings.ClientChartImageHeight.value(web.gScreenIndex),
                                ctx.settings.ClientChartOverallWidth.value(web.gScreenIndex)));
        }
        step = 5;
        StartPageFrame(ctx, request, response);
        step = 6;
        QString page = request.QueryString(QStringLiteral("Page"));
        if (ctx.core.gHostV2 && page.isEmpty())
            page = request.Form(QStringLiteral("Page"));
        web.gCurrentPage = page.toLower();
        step = 7;
        const quint64 unanswered = ctx.core.DatabaseOutage.seen;
        QString body = DispatchPage(ctx, web.gCurrentPage);
        // A refused client is sent to the refusal page and gets nothing of
        // the page itself.
        if (web.native.gRefused)
            return QString();
        if (ctx.core.DatabaseOutage.seen != unanswered)
            noteDatabaseBusy(body);
        return body;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" TemperaturePage:"), e, step);
        return QString();
    }
}
