// The chart page file and the chart cell of the trends page.
#include "web/pages/chartcell.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "database/databaseconnection.h"
#include "database/refreshinterval.h"
#include "web/pages/statistics.h"
#include "web/pages/weathertexts.h"
#include "web/trends/fixtable.h"
#include "platform/database/catalog.h"
#include "platform/database/dialect.h"
#include "platform/database/session.h"
#include "web/framework/hostwebfiles.h"
#include "platform/host/api/pagehead.h"
#include "web/trends/trendcharts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSaveFile>

using namespace trends;

namespace {

constexpr qsizetype kMaxFileName = 64;

// The folder of the chart files, made again when something removed it.
QString chartFolder(PluginContext &ctx)
{
    const QString folder = QDir::cleanPath(ctx.hs->GetAppPath() + QStringLiteral("/HTML/Vorl"));
    QDir().mkpath(folder);
    return folder;
}

void writeChartPage(PluginContext &ctx, const TrendRequest &t, const QString &text)
{
    const QString folder = chartFolder(ctx);
    const QString path = QDir::cleanPath(t.gChartPagePath);
    if (QFileInfo(path).absolutePath() != folder)
        throw platform::PlatformError(QStringLiteral("chart page outside its folder: ") + path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write((text + QStringLiteral("\r\n")).toUtf8()) < 0 || !file.commit())
        throw platform::PlatformError(QStringLiteral("cannot write ") + path);
}

// A line said in the chart's place, in the page's text colour and size.
QString textCell(PluginContext &ctx, const QString &text)
{
    return QStringLiteral("<td><font size='") + HtmlText(ctx.settings.TextColorSize) + QStringLiteral("' color='")
        + HtmlText(ctx.settings.TextColor) + QStringLiteral("'>") + HtmlText(text) + QStringLiteral("</font></td>");
}

QString emptySelectionCell(PluginContext &ctx)
{
    return textCell(ctx, QStringLiteral("No Items Selected for Line Graph"));
}

// Why the group chart was not drawn, where its reads were made and rows
// are stored: nothing ticked; ticked series without a row in the window
// (said as the statistics say it); or a failure, which the log holds.
QString notDrawnCell(PluginContext &ctx, const TrendRequest &t)
{
    switch (t.ChartResult) {
    case TrendRequest::ChartEnd::NoRows:
        return textCell(ctx, NoPeriodDataText());
    case TrendRequest::ChartEnd::Failed:
        return textCell(ctx, ChartFailedText());
    default:
        return emptySelectionCell(ctx);
    }
}

// Whether the sensor table holds no row yet (or is not made yet): a new
// root before its first periodic row. A database that cannot be asked is
// not taken for an empty one: nullopt, and the read counts as not made.
std::optional<bool> noReadingsStored(PluginContext &ctx)
{
    try {
        dbaccess::Session s(vorlanta::db::SensorDatabase(ctx));
        const std::optional<QString> table =
            dbaccess::Catalog(s).findTable(ctx.settings.TemperatureTable, Qt::CaseInsensitive);
        if (!table)
            return true;
        return s.query(QStringLiteral("SELECT 1 FROM ") + dbaccess::Dialect::quote(*table) + QStringLiteral(" LIMIT 1"))
            .isEmpty();
    } catch (const std::exception &e) {
        NoteReadNotMade(ctx, QStringLiteral("read of the sensor table"), e);
        return std::nullopt;
    }
}

// A read of this request was given up (the database did not answer, or
// the server cancelled it): the page says the database is busy and shows
// what could be read, and claims nothing about what it could not.
bool readNotMade(const PluginContext &ctx, const TrendRequest &t)
{
    return ctx.core.DatabaseOutage.seen != t.ReadsNotMadeBefore;
}

// When the first periodic row is written: the main loop's minute work calls
// the row routine every DataCollectionInterval minutes from the start, and
// the first call after a start is held back.
QDateTime firstRowDue(PluginContext &ctx)
{
    const qint32 interval = std::max<qint32>(1, CInt(Val(ctx.settings.DataCollectionInterval)));
    const QDateTime last = ctx.database.LastLogTime.isValid() ? ctx.database.LastLogTime : ctx.now();
    if (!ctx.database.SkipNextLog)
        return last.addSecs(qint64(interval) * 60);
    return last.addSecs(qint64(std::max<qint32>(1, ctx.core.LogCountdown) + interval) * 60);
}

// Nothing to select while no forecast is collected: the page says why.
QString forecastOffCell(PluginContext &ctx)
{
    return textCell(ctx, ForecastOffText());
}

QString firstRunCell(PluginContext &ctx)
{
    QString text = QStringLiteral("No readings are stored yet.");
    if (!ctx.settings.UseDatabase) {
        text += QStringLiteral(" Logging to the database is off (Database setup page).");
    } else {
        QDateTime due = firstRowDue(ctx);
        if (due < ctx.now())
            due = ctx.now().addSecs(60);
        text += QStringLiteral(" The first row is due at ")
            + QLocale::c().toString(due.time(), QStringLiteral("h:mm AP")) + QStringLiteral(".");
    }
    return textCell(ctx, text);
}

QString chartCell(PluginContext &ctx, const TrendRequest &t)
{
    if (t.gEndDateText == QLatin1String("Now")) {
        const int screen = ctx.web.gScreenIndex;
        // A chart whose legend needed room below the plot is taller than
        // the screen's setting: the frame shows it whole.
        QString height = ctx.settings.ClientChartImageHeight.value(screen).trimmed();
        if (t.ChartImageHeight > Val(height))
            height = QString::number(t.ChartImageHeight);
        return QStringLiteral("<td><IFRAME name='graph' frameborder=0 marginwidth=0 marginheight=0 height='")
            + HtmlText(height) + QStringLiteral("' width='")
            + HtmlText(ctx.settings.ClientChartOverallWidth.value(screen).trimmed())
            + QStringLiteral("' align='middle' scrolling='no' src='") + t.gChartPageURL + QStringLiteral("'></IFRAME></td>");
    }
    return QStringLiteral("<td><img src='") + t.gChartImageURL + QStringLiteral("'></td>");
}

bool drawChart(PluginContext &ctx, TrendRequest &t)
{
    if (t.gPeriodIndex == ForecastPeriod)
        return trendCharts(ctx).DrawCDForecast(t, t.gAggregate, 100.0f);
    return trendCharts(ctx).DrawCDChart(t, t.gAggregate, 100.0f);
}

} // namespace

QString ChartNamePart(const QString &text)
{
    // By code point: a character beyond the first plane is escaped whole,
    // not as two UTF-16 halves that every such character would share.
    QString out;
    const QList<uint> chars = text.toUcs4();
    for (const uint u : chars) {
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-') {
            out += QChar(char16_t(u));
            continue;
        }
        const char32_t c = u;
        out += QLatin1Char('_') + QString::fromLatin1(QString::fromUcs4(&c, 1).toUtf8().toHex());
    }
    return out;
}

void BuildChartFileNames(PluginContext &ctx, TrendRequest &request)
{
    TrendRequest &t = request;
    QString address = ctx.web.gRequest ? ctx.web.gRequest->ServerVariables(QStringLiteral("REMOTE_ADDR")) : QString();
    address.remove(QLatin1Char('.'));
    QString name = QStringLiteral("qdz") + ChartNamePart(address) + ChartNamePart(t.gGroupName)
        + QString::number(t.gPeriodIndex);
    if (name.size() > kMaxFileName)
        name = QStringLiteral("qdz")
            + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex());
    t.gChartPageURL = QStringLiteral("/Vorl/") + name + QStringLiteral(".html");
    t.gChartImageURL = QStringLiteral("/Vorl/") + name + QStringLiteral(".jpg");
    const QString folder = QDir::cleanPath(ctx.hs->GetAppPath() + QStringLiteral("/HTML/Vorl"));
    t.gChartPagePath = folder + QLatin1Char('/') + name + QStringLiteral(".html");
    t.gChartImagePath = folder + QLatin1Char('/') + name + QStringLiteral(".jpg");
}

QString ChartPageText(PluginContext &ctx, const TrendRequest &request)
{
    const TrendRequest &t = request;
    const SettingsVars &s = ctx.settings;
    const QString group = HtmlText(t.gGroupName);
    // The page's own sheet and background: a line the redraw adds above
    // the chart (the busy notice) reads as it does on the page around it.
    const QString sheet = s.StyleSheet.trimmed().isEmpty()
        ? QString()
        : QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"/") + HtmlText(s.StyleSheet.trimmed())
            + QStringLiteral("\">");
    const QString background = s.bca.trimmed().isEmpty()
        ? QString()
        : QStringLiteral(" style=\"background-color: ") + HtmlText(s.bca.trimmed()) + QStringLiteral("\"");
    // The frame is as tall as the chart: a page taller than that (a line
    // above the chart) makes it grow, so the chart is seen whole; a page
    // of the chart alone brings it back to the chart's height.
    return QStringLiteral("<HTML><HEAD><SCRIPT LANGUAGE='JavaScript'>function initialize() {fitFrame();setTimeout('restore()',")
        + QString::number(NextRefreshInterval(ctx))
        + QStringLiteral("000);}function restore() {document.chart.submit();}"
                         "function fitFrame() {var f = window.frameElement; if (!f) return;"
                         " if (!f.getAttribute('data-chart-height')) f.setAttribute('data-chart-height', f.clientHeight);"
                         " var b = document.body, h = 0;"
                         " for (var i = 0; i < b.children.length; ++i)"
                         " h = Math.max(h, b.children[i].getBoundingClientRect().bottom);"
                         " h = Math.ceil(h + (parseFloat(getComputedStyle(b).marginBottom) || 0));"
                         " f.style.height = Math.max(h, +f.getAttribute('data-chart-height')) + 'px';}</script>")
        + sheet + host::pluginPageHead()
        + QStringLiteral("</HEAD><BODY onload='initialize()'") + background
        + QStringLiteral("><form name='chart' action='/Temperature.asp' method='post'>"
                         "<input type='hidden' name='chart' value='redraw'><input type='hidden' name='Group' value='")
        + group + QStringLiteral("'><input type = 'hidden' name='PriorGroup' value = '") + group
        + QStringLiteral("'><input type='hidden' name='EndDate' value='now'><input type='hidden' name='GraphStyle' value='")
        + HtmlText(t.gGraphStyle) + QStringLiteral("'><input type='hidden' name='Period' value='")
        + HtmlText(t.gPeriodNames.value(t.gPeriodIndex)) + QStringLiteral("'></form><img src='") + t.gChartImageURL
        + QStringLiteral("'></BODY></HTML>");
}

void WriteChartSection(PluginContext &ctx, TrendRequest &request)
{
    TrendRequest &t = request;
    FastString &out = *ctx.web.gTrendPageBuffer;
    if (!t.gChartRedraw)
        out.Add(QStringLiteral("</tr><tr><td>&nbsp;</td></tr></table><table><tr>"));
    const QString page = ChartPageText(ctx, t);
    if (t.gChartRedraw) {
        drawChart(ctx, t);
        out.Add(page);
        return;
    }
    chartFolder(ctx);
    writeChartPage(ctx, t, page);
    bool shown = false;
    if (t.gPeriodIndex == ForecastPeriod) {
        // The forecast chart's own answer does not decide the cell.
        if (t.gChartItemsSelected) {
            drawChart(ctx, t);
            shown = true;
        }
    } else {
        shown = drawChart(ctx, t);
    }
    if (shown) {
        out.Add(chartCell(ctx, t));
        return;
    }
    if (t.gPeriodIndex == ForecastPeriod) {
        out.Add(!ctx.settings.UseForecast ? forecastOffCell(ctx) : emptySelectionCell(ctx));
        return;
    }
    // Nothing drawn: say why only when every read was made.
    const std::optional<bool> empty = readNotMade(ctx, t) ? std::nullopt : noReadingsStored(ctx);
    if (!empty)
        out.Add(QStringLiteral("<td></td>"));
    else if (*empty)
        out.Add(firstRunCell(ctx));
    else
        out.Add(notDrawnCell(ctx, t));
}

QString ChartFailedText()
{
    return QStringLiteral("The line graph could not be drawn; the log says why.");
}
