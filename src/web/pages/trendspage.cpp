// The trends page: header, the selection form, the statistics table, the
// check-box table of the LinSel style, the mini-graph legend and the chart.
#include "web/pages/trendspage.h"

#include "core/constanttables.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/version.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/pageframing.h"
#include "web/pages/chartcell.h"
#include "web/pages/statistics.h"
#include "web/trends/periods.h"
#include "web/trends/trendcharts.h"
#include "web/trends/trendgroups.h"

using namespace trends;

namespace {

// Writes the trends page piece by piece into the shared page buffer, from a request whose period,
// group, style and end date are already settled. FormatTemperatureScreen sets the order, and it
// matters: the form, the table and its last row are left open by one piece and closed by a later
// one. The style name decides which pieces appear, through colourStyle and chartStyle. A chart
// redraw runs the same path but leaves out everything around the chart section. A failure up to
// the statistics pass ends the page; after the pass it costs just the step it happened in.
const QString kIni = QString::fromLatin1(IniFile);

// Texts fixed at the start of the request.
struct PageLook
{
    QString periodLabel;
    // Opening tag, closing tag and size attribute for table text. Either the tags or the attribute
    // is filled, depending on whether pageLook finds a configured size.
    TableLook table;
    QString labelOpen, labelClose, buttonSpacer;
};

PageLook pageLook(PluginContext &ctx)
{
    const SettingsVars &s = ctx.settings;
    const bool touch = ctx.web.gTouchscreenClient;
    PageLook look;
    look.periodLabel = touch ? QStringLiteral("Dur") : QStringLiteral("Period");
    if (!s.TableFontColorSize.isEmpty())
        look.table = {QString(), QString(), QStringLiteral(" size='") + HtmlText(s.TableFontColorSize) + QStringLiteral("'")};
    else
        look.table = {QStringLiteral("<small>"), QStringLiteral("</small>"), QString()};
    const QString color = HtmlText(s.TextColor);
    if (touch) {
        look.labelOpen = QStringLiteral("<font size='2' color='") + color + QStringLiteral("'>");
        look.labelClose = QStringLiteral("</font>");
        look.buttonSpacer = QStringLiteral("&nbsp;&nbsp;&nbsp;");
    } else {
        look.labelOpen = QStringLiteral("<small><font color='") + color + QStringLiteral("'>&nbsp;&nbsp;&nbsp;&nbsp;");
        look.labelClose = QStringLiteral("&nbsp;</small></font>");
        look.buttonSpacer = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");
    }
    return look;
}

QString pageTitle(PluginContext &ctx)
{
    const QString start = ctx.web.gTouchscreenClient ? QStringLiteral("<font color='gray'>Trends</font>")
                                                     : QStringLiteral("Trends");
    return start + QStringLiteral("&nbsp;&nbsp;<small><font size='1'></b> V") + programVersion()
        + QStringLiteral("</font></small>");
}

void writeHeader(PluginContext &ctx, const TrendRequest &t, FastString &out)
{
    const SettingsVars &s = ctx.settings;
    // These are told apart by position, so the empty strings hold places; dropping one would move
    // the later values into the wrong slot.
    QStringList args{t.gTrendPageTitle, QString(), s.bca, QString(), s.StyleSheet};
    if (s.excludeHeaderAndFooter)
        args << QStringLiteral("no") << QString() << QStringLiteral("no") << QStringLiteral("no") << QString()
             << QStringLiteral("yes");
    out.Add(CustomHeader(ctx, args));
    // Called by the Group box when its choice changes: Edit sends the form to the groups page,
    // another group posts it at once without the Draw button.
    out.Add(QStringLiteral("<SCRIPT LANGUAGE=\"JavaScript\">function selectView(button) {"
                           "if (button.value == \"Edit\") {document.TemperatureForm.action = \"/Temperature.asp?Page=Group\";}"
                           "document.TemperatureForm.submit();}</script>"));
    if (!s.ExcludeLinks)
        out.Add(ctx.web.MenuLinkBar);
}

QString groupOptions(PluginContext &ctx, const TrendRequest &t)
{
    // Keys as stored: the name a definition is read back by, quotes and
    // all, so that the group shown is the group loaded.
    QString options;
    for (QString key : trends::GroupNames(ctx)) {
        if (ctx.web.gTouchscreenClient)
            key = key.left(7);
        // An option's value has no blanks: so is the group it marks.
        options += WriteOption(key, QString(t.gGroupName).remove(QLatin1Char(' ')));
    }
    return options;
}

void writeForm(PluginContext &ctx, const TrendRequest &t, FastString &out, const PageLook &look)
{
    out.Add(QStringLiteral("<div><center><form name = 'TemperatureForm' method='post' action='/Temperature.asp'>"));
    // The next post is judged against these hidden fields: sameGroupPosted checks priorPeriod for
    // a move into or out of the forecast, and ClientRequest handles the include boxes only if
    // PriorGroup is still the chosen group.
    out.Add(QStringLiteral("<input type = 'hidden' name='priorPeriod' value = '") + QString::number(t.gPeriodIndex)
            + QStringLiteral("'>"));
    out.Add(QStringLiteral("<input type = 'hidden' name='PriorGroup' value = '") + HtmlText(t.gGroupName) + QStringLiteral("'>"));
    out.Add(QStringLiteral("<input type = 'hidden' name='priorStyle' value = '") + HtmlText(t.gGraphStyle) + QStringLiteral("'>"));
    out.Add(QStringLiteral("<table><tr><td>"));
    out.Add(look.labelOpen + QStringLiteral("End") + look.labelClose + QStringLiteral("<input type ='text' size = '12' value = '")
            + HtmlText(t.gEndDateText) + QStringLiteral("' name='EndDate'>"));
    out.Add(look.labelOpen + look.periodLabel + look.labelClose + QStringLiteral("<select name='Period'>"));
    // With no forecast table the last period is not offered. The loop also stops at the end of the
    // name list, should it be shorter than the count.
    const int periods = ctx.settings.ForecastTable.isEmpty() ? PeriodCount - 1 : PeriodCount;
    for (int i = 0; i < periods && i < t.gPeriodNames.size(); ++i)
        out.Add(WriteOption(t.gPeriodNames.at(i), t.gPeriodName));
    out.Add(QStringLiteral("</select>"));
    out.Add(look.labelOpen + QStringLiteral("Group") + look.labelClose
            + QStringLiteral("<select name='Group' onChange='selectView(this)'>") + groupOptions(ctx, t)
            + WriteOption(QStringLiteral("Edit"), t.gGroupName) + QStringLiteral("</select>"));
    out.Add(look.labelOpen + QStringLiteral("Type") + look.labelClose + QStringLiteral("<select name='GraphStyle'>"));
    for (const char *style : tables::GraphStyleNames)
        out.Add(WriteOption(QString::fromLatin1(style), t.gGraphStyle));
    out.Add(QStringLiteral("</select>"));
    // Closes the form's layout table but not the form: the tables written after it hold include
    // boxes that must be posted with it.
    out.Add(look.buttonSpacer + QStringLiteral("<input type ='submit' name='SelectOrUpdate' value = 'Draw'></td></tr></table>"));
}

void writeCheckBoxTable(PluginContext &ctx, TrendRequest &t, FastString &out, const PageLook &look)
{
    // The boxes wrap to the window's width (classes "wrapcells" and
    // "incboxes", host/api/pagehead.h): four labelled boxes side by side
    // are wider than a phone's screen, and four long names (1-Wire
    // addresses) wider than a window just above it.
    out.Add(QStringLiteral("<div><center><table class='wrapcells incboxes'>"));
    const int perRow = ctx.web.gTouchscreenClient ? 3 : 4;
    const QString font = QStringLiteral("<font color='") + HtmlText(ctx.settings.TableFontColor) + QStringLiteral("'")
        + look.table.sizeAttribute + QStringLiteral(">");
    // Both limits apply, so a display count above the number of slots reads nothing past the end.
    // chartItemKeys in the request code uses the same two, so each box shown has its key there.
    for (int i = 0; i < t.group.DisplaySensorCount && i < t.group.size(); ++i) {
        // Four to a row puts the breaks at slots 0, 4 and 8, each with a change of row colour. A
        // new row tag ends the row before it, and the last row is closed by the page's final step.
        if (i % perRow == 0) {
            t.gRowToggle = !t.gRowToggle;
            t.gRowClass = t.gRowToggle ? QStringLiteral("TABLEROWODD") : QStringLiteral("TABLEROWEVEN");
            out.Add(QStringLiteral("<tr>"));
        }
        const QString text = IncludeCheckBox(ctx, SlotAspKey(ctx, t, i)) + QStringLiteral("<B>") + look.table.open + font
            + HtmlText(SlotLabel(ctx, t, i)) + QStringLiteral("</font>") + look.table.close + QStringLiteral("</B>");
        out.Add(RunFormatCell(ctx, text, t.gRowClass, QString(), QStringLiteral("left")));
    }
}

bool colourStyle(const QString &style)
{
    return style == QLatin1String("Color") || style == QLatin1String("All");
}

// Color has mini graphs and a legend but no chart, Table has none of them, and All is the one
// style in both this list and colourStyle.
bool chartStyle(const QString &style)
{
    return style == QLatin1String("All") || style == QLatin1String("Line") || style == QLatin1String("LinSel")
        || style == QLatin1String("LinTab");
}

// Steps up to the statistics table: any failure ends the page.
void writeUpperPage(PluginContext &ctx, TrendRequest &t, FastString &out, const PageLook &look)
{
    const SettingsVars &s = ctx.settings;
    // Written to the plugin's settings, not to this request, so the default stays in force for
    // later pages too.
    if (s.TextColorSize.isEmpty())
        ctx.settings.TextColorSize = QStringLiteral("4");
    BuildChartFileNames(ctx, t);
    t.gImageBase = (ctx.web.gTouchscreenClient && s.AllowLocalHostForTouchscreen)
        ? QStringLiteral("http://127.0.0.1:") + s.svrport.trimmed() + QLatin1Char('/')
        : QStringLiteral("/");
    t.gTrendPageTitle = pageTitle(ctx);
    // A day without an hour counts in full: an end on the 5th is queried up to the 6th at 0:00.
    // With an hour given the end is taken as it stands.
    t.gQueryEndDate = t.gHourGiven ? t.gEndDate : QDateTime(t.gEndDate.date().addDays(1), QTime(0, 0));
    // A redraw skips the header and the form, but the file names, image base and query end above
    // are set for it as well, ahead of its chart.
    if (!t.gChartRedraw) {
        writeHeader(ctx, t, out);
        writeForm(ctx, t, out, look);
    }
}

// Runs one later step; its failure is logged and the page goes on.
template <typename Step>
void guarded(PluginContext &ctx, Step &&step)
{
    try {
        step();
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" FormatTemperatureScreen"), e);
    }
}

} // namespace

void FormatTemperatureScreen(PluginContext &ctx, TrendRequest &request, bool showChart)
{
    TrendRequest &t = request;
    const QString style = t.gGraphStyle;
    bool sorted = false;
    try {
        FastString &out = *ctx.web.gTrendPageBuffer;
        const PageLook look = pageLook(ctx);
        writeUpperPage(ctx, t, out, look);
        // A refused end date gives the form back with the reason under it, and no statistics are
        // gathered. The form's tags are closed here, since the usual closing step is not reached.
        if (!t.gEndRefusal.isEmpty()) {
            if (t.gChartRedraw)
                return;
            out.Add(QStringLiteral("<p class='refusal'><b>") + HtmlText(t.gEndRefusal)
                    + QStringLiteral("</b></p></form></center></div>"));
            if (!ctx.settings.excludeHeaderAndFooter)
                out.Add(QStringLiteral("<br>") + RunCustomFooter(ctx));
            return;
        }
        // Once the pass has sorted its rows, every later step (the table
        // first) is guarded: its failure is logged and the page goes on.
        const auto lower = [&](auto &&step) {
            // Still false for Line and LinSel, which skip the pass: there any failure goes to the
            // outer catch and ends the page.
            if (sorted)
                guarded(ctx, step);
            else
                step();
        };
        StatisticsTable rows;
        t.ChartFollows = showChart && chartStyle(style);
        if (style != QLatin1String("Line") && style != QLatin1String("LinSel")) {
            rows = StatisticsPass(ctx, t, TrendDataSources(ctx));
            sorted = true;
        }
        lower([&] {
            if (sorted && !t.gChartRedraw)
                WriteStatisticsTable(ctx, t, rows, showChart, look.table);
        });
        lower([&] {
            // No style gets both this table and the statistics table, so the closing step never
            // has two tables to end.
            if (style == QLatin1String("LinSel") && t.gPeriodIndex != ForecastPeriod && !t.gChartRedraw)
                writeCheckBoxTable(ctx, t, out, look);
        });
        lower([&] {
            // Five empty cells stand under the name and the four values, which puts the legend
            // below the timeline column.
            if (showChart && colourStyle(style) && !t.gChartRedraw) {
                // On a phone the legend spans the line like the timelines
                // above it (host/api/pagehead.h), the empty cells left out.
                out.Add(QStringLiteral("</tr><tr><td class='gap'></td><td class='gap'></td><td class='gap'></td>"
                                       "<td class='gap'></td><td class='gap'></td><td class='timeline'>"));
                trendCharts(ctx).WriteLegend(t, t.gLegendCells, t.gLegendStep, t.gGraphPixels, 10, t.gLegendFirst,
                                             t.gLegendWrap, t.gUnitNames.value(t.gPeriodIndex), t.gLegendOffset);
                out.Add(QStringLiteral("</td>"));
            }
        });
        lower([&] {
            // No test for a redraw here: this is the piece a redraw is made for.
            if (showChart && chartStyle(style))
                WriteChartSection(ctx, t);
        });
        lower([&] {
            if (t.gChartRedraw)
                return;
            // Ends, in this order, the row and table left open above, their wrapper, and then the
            // form with its own.
            out.Add(QStringLiteral("</tr></table></center></div>\r\n</form></center></div>"));
            if (!ctx.settings.excludeHeaderAndFooter)
                out.Add(QStringLiteral("<br>") + RunCustomFooter(ctx));
        });
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" FormatTemperatureScreen"), e);
    }
}
