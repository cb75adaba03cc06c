// The statistics table of the trends page: rows of the statistics pass in
// one or two blocks side by side, with include check boxes and, for the
// Color and All styles, a mini graph per row.
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/pageframing.h"
#include "web/pages/statistics.h"
#include "web/trends/trendcharts.h"
#include "web/trends/trendgroups.h"

#include <algorithm>
#include <cmath>

using namespace trends;

// Builds the statistics table as HTML in the shared page buffer, cell by cell.
// WriteStatisticsTable writes the head and then the rows; writeHeader and writeRow must put out
// the same cells in the same order (a name, four values, perhaps a timeline) or the columns shift.
// The number of sensors on a line comes from gStatisticsColumns, and the row colour travels in the
// request as gRowToggle and gRowClass. The table is left open on return, for the page writer to
// add its legend and closing tags.
QString FormatTime(PluginContext &ctx, qint32 seconds)
{
    try {
        if (seconds < 0)
            throw VbError(VbError::InvalidCall, QStringLiteral("negative time"));
        // Pads to two digits, so 75 seconds reads "1:15" and 3725 reads "1:02:05"; the leading
        // part is not padded.
        const auto two = [](qint32 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
        if (seconds < 60)
            return QStringLiteral("0:") + two(seconds);
        if (seconds < 3600)
            return QStringLiteral("%1:%2").arg(seconds / 60).arg(two(seconds % 60));
        return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(two(seconds % 3600 / 60), two(seconds % 60));
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" FormatTime"), e);
        return QString();
    }
}

QString IncludeCheckBox(PluginContext &ctx, const QString &aspKey)
{
    QString stored = ReadAspFlag(ctx, aspKey);
    // A flag may be stored with quotes around it; left in, they would fail the exact comparison
    // below and the box would show unticked.
    stored.remove(QLatin1Char('"'));
    const QString state = stored == QLatin1String("checked") ? QStringLiteral("checked") : QString();
    // A browser posts nothing for an unticked box, so the hidden field tells that the box was on
    // the page. storeShownBoxes reads both: marker without box means unticked, no marker leaves
    // the stored flag alone.
    return QStringLiteral("<input type= 'checkbox' name='Inc") + HtmlText(aspKey) + QStringLiteral("' ") + state
        + QStringLiteral(" value='on'><input type='hidden' name='") + HtmlText(ShownBoxField(aspKey))
        + QStringLiteral("' value='1'>");
}

QString ShownBoxField(const QString &aspKey)
{
    return QStringLiteral("Shown Inc") + aspKey;
}

QString NoPeriodDataText()
{
    return QStringLiteral("No data for this period.");
}

namespace {

bool colourStyle(const QString &style)
{
    return style == QLatin1String("Color") || style == QLatin1String("All");
}

// For a discrete device Now and Avg are whole numbers, while Min and Max (extreme) are spans of
// time: 3725.4 gives "1:02:05/h" at period index 6 and "1:02:05/d" at 7.
QString valueText(PluginContext &ctx, const TrendRequest &t, const StatisticsRow &row, float value, bool extreme)
{
    const qint32 type = row.DeviceType.value_or(-1);
    if (type == 3 || type == 4)
        return FixedText(value, 2);
    if (type == DiscreteChartType) {
        if (!extreme)
            return FixedText(value, 0);
        const QString unit = t.gPeriodIndex <= 6 ? QStringLiteral("/h") : QStringLiteral("/d");
        return FormatTime(ctx, qint32(std::lround(value))) + unit;
    }
    return FixedText(value, 1);
}

QString timelineCell(PluginContext &ctx, TrendRequest &t, const StatisticsRow &row)
{
    // Stays empty for a thermochron row, and for any non-discrete row while UseSQL is on; the cell
    // is still written, so the row keeps its width.
    QString graph;
    const qint32 type = row.DeviceType.value_or(-1);
    if (type == DiscreteChartType)
        graph = trendCharts(ctx).DrawDiscrete(t, row.DataTable);
    else if (type != ThermochronChartType && !ctx.settings.UseSQL)
        graph = trendCharts(ctx).DrawGraph(t, row.Database, row.DataTable, t.gAggregate, row.FieldName, row.RMin, row.RMax);
    return QStringLiteral("<td class='timeline'>") + graph + QStringLiteral("</td>\r\n");
}

void writeHeader(PluginContext &ctx, const TrendRequest &t, FastString &out, bool showChart)
{
    const bool timeline = showChart && colourStyle(t.gGraphStyle);
    for (int block = 1; block <= t.gStatisticsColumns; ++block) {
        // The name's head and cells are marked ("statname"): on a phone
        // the name goes across the line, the four values under it.
        out.Add(RunFormatCell(ctx, QStringLiteral("<span class='statname'>Location</span>"),
                              QStringLiteral("TABLEHEADER"), QString(), QStringLiteral("center")));
        for (const char *caption : {"Now", "Avg", "Min", "Max"})
            out.Add(RunFormatCell(ctx, QString::fromLatin1(caption), QStringLiteral("TABLEHEADER"), QString(),
                                  QStringLiteral("center")));
        // Matches the gap cell that WriteStatisticsTable puts between two blocks of a row; without
        // it the second block's captions would stand one column to the left of their values.
        if (block == 1 && t.gStatisticsColumns > 1 && !timeline)
            out.Add(QStringLiteral("<td class='gap'>&nbsp;</td>"));
    }
    if (timeline)
        out.Add(RunFormatCell(ctx, QStringLiteral("<span class='timeline'>Timeline</span>"), QStringLiteral("TABLEHEADER"),
                              QString(), QStringLiteral("center")));
}

void writeRow(PluginContext &ctx, TrendRequest &t, FastString &out, const StatisticsRow &row, bool showChart,
              const TableLook &look)
{
    const QString font = QStringLiteral("<font color='") + HtmlText(ctx.settings.TableFontColor) + QStringLiteral("'")
        + look.sizeAttribute + QStringLiteral(">");
    out.Add(RunFormatCell(ctx,
                          IncludeCheckBox(ctx, row.aspKey) + QStringLiteral("<B class='statname'>") + look.open
                              + font + HtmlText(row.Location) + QStringLiteral("</font>") + look.close
                              + QStringLiteral("</B>"),
                          t.gRowClass, QString(), QStringLiteral("left")));
    const float values[] = {row.RCur, row.RAve, row.RMin, row.RMax};
    for (int v = 0; v < 4; ++v) {
        // A value not found shows no number.
        const bool known = v == 0 ? row.hasNow : row.hasPeriodValues || row.DeviceType == DiscreteChartType;
        // An unknown value still gets its cell, without text, to keep the later cells in their
        // columns. A discrete row counts as known for Avg, Min and Max even without period values.
        const QString text = known ? valueText(ctx, t, row, values[v], v >= 2) : QString();
        out.Add(RunFormatCell(ctx, look.open + font + text + QStringLiteral("</font>") + look.close, t.gRowClass,
                              QString(), QStringLiteral("right")));
    }
    if (showChart && colourStyle(t.gGraphStyle))
        out.Add(timelineCell(ctx, t, row));
}

} // namespace

// Needs ReadsNotMadeBefore as Temperature_ASP took it at the start of the request: if the outage
// counter has moved since, the no-data line is held back. One row with period values holds it back
// too.
void WriteStatisticsTable(PluginContext &ctx, TrendRequest &request, const StatisticsTable &rows, bool showChart,
                          const TableLook &look)
{
    TrendRequest &t = request;
    FastString &out = *ctx.web.gTrendPageBuffer;
    // Said only when every read was made: a read given up is no empty period.
    if (!rows.isEmpty() && ctx.core.DatabaseOutage.seen == t.ReadsNotMadeBefore
        && std::none_of(rows.begin(), rows.end(), [](const StatisticsRow &r) { return r.hasPeriodValues; }))
        out.Add(QStringLiteral("<p class='nodata'><b>") + HtmlText(NoPeriodDataText()) + QStringLiteral("</b></p>"));
    // On a phone the table is one sensor a line, the blocks one below the
    // other (the phone style of host/api/pagehead.h): its spacer cells are
    // of class "gap", its timeline cells of class "timeline".
    out.Add(QStringLiteral("<div><center><table class='stats'><tr>"));
    if (!(ctx.web.gTouchscreenClient && t.gStatisticsColumns == 1))
        out.Add(QStringLiteral("<td class='gap'>&nbsp;</td></tr><tr>"));
    writeHeader(ctx, t, out, showChart);
    if (rows.isEmpty())
        return;
    // Flipped before the first line, so that one is TABLEROWEVEN and the next TABLEROWODD. The
    // flip happens at block 1 only, so sensors side by side share a colour.
    t.gRowToggle = true;
    out.Add(QStringLiteral("</tr>"));
    int block = 1;
    for (const StatisticsRow &row : rows) {
        if (block == 1) {
            t.gRowToggle = !t.gRowToggle;
            t.gRowClass = t.gRowToggle ? QStringLiteral("TABLEROWODD") : QStringLiteral("TABLEROWEVEN");
            out.Add(QStringLiteral("<tr >"));
        }
        writeRow(ctx, t, out, row, showChart, look);
        // With two columns, three sensors make one closed line and a second that ends in a gap
        // cell and stays open for the page writer to close; with one column each line closes at
        // once.
        if (++block > t.gStatisticsColumns) {
            block = 1;
            out.Add(QStringLiteral("</tr>"));
        } else {
            out.Add(QStringLiteral("<td class='gap'>&nbsp;</td>"));
        }
    }
}
