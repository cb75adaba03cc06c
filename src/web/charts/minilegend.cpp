// The mini graphs' time legend.
#include "web/charts/minilegend.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "web/framework/hostwebfiles.h"

namespace {

// A whole number as the legend's 16-bit integers hold it.
qint16 int16(double value)
{
    // Intermediate results come in as double, so a product or sum too large for 16 bits reaches
    // this conversion intact and raises an overflow instead of wrapping silently.
    return CInt(value);
}

const QString kWhiteBar = QStringLiteral("motion/BARWHITE.GIF");
const QString kBlackBar = QStringLiteral("motion/BARBLACK.GIF");

// The image is one pixel wide while the cell takes the full width, so the line stands at the
// cell's left edge and marks where a unit starts.
QString imageCell(const QString &src, int width, int height)
{
    return QStringLiteral("<TD WIDTH=") + QString::number(width) + QStringLiteral(" VALIGN=top ALIGN=left><IMG SRC=")
        + src + QStringLiteral(" WIDTH=1 HEIGHT=") + QString::number(height) + QStringLiteral("></TD>");
}

QString legendText(PluginContext &ctx, const TrendRequest &request, int cellsArg, int stepArg, int pixelsArg,
                   int tickHeight, int firstLabel, int wrapArg, const QString &unitName, int offsetArg)
{
    const qint16 cells = int16(cellsArg);
    const qint16 step = int16(stepArg);
    const qint16 pixels = int16(pixelsArg);
    const qint16 wrap = int16(wrapArg);
    const qint16 offset = int16(offsetArg);
    if (cells == 0)
        throw VbError(VbError::DivisionByZero);
    // Cell width is rounded to whole pixels, halves going to the even number: 200 pixels over 24
    // cells give 8.33, so w is 8.
    const qint16 w = int16(RoundHalfEven(double(pixels) / cells));
    // The offset percentage becomes pixels, rounded down: 50 percent of a cell of 8 gives 400 /
    // 100 = 4. The product must itself fit in 16 bits before the division.
    const qint16 o = int16(std::floor(int16(double(offset) * w) / 100.0));
    const QString base = HtmlText(request.gImageBase);
    const bool reverse = ctx.settings.ReverseColorScale;
    const QString tick = base + (reverse ? kBlackBar : kWhiteBar);
    const QString lead = base + (reverse ? kWhiteBar : kBlackBar);
    const QString color = HtmlText(ctx.settings.TextColor);
    const qint16 height = int16(tickHeight);

    const qint16 tableWidth = int16(double(int16(double(pixels) + w)) - o);
    // Without a lead cell the ticks leave the table's last part empty; a
    // browser would spread it over the tick cells and the ticks would drift
    // off the strips' time line, so a filler cell closes each row.
    const qint16 filler = o > 0 ? 0 : int16(double(tableWidth) - double(cells) * w);
    // The filler can come out negative when w was rounded up. With 100 pixels, 60 cells and no
    // lead, w is 2 and the table 102 wide, while the ticks need 120; no filler cell is written
    // then.
    const QString fillerCell =
        filler > 0 ? QStringLiteral("<TD WIDTH=") + QString::number(filler) + QStringLiteral("></TD>") : QString();
    QString out = QStringLiteral("<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0 WIDTH=") + QString::number(tableWidth)
        + QStringLiteral("><TR>");
    if (o > 0)
        out += imageCell(lead, int16(double(w) - o), height);
    for (int i = 0; i < cells; ++i)
        out += imageCell(tick, w, height);
    out += fillerCell + QStringLiteral("</TR><TR>");
    if (o > 0)
        out += imageCell(lead, o, height);
    // With a lead cell the first tick belongs to the following unit, so the label moves on by 1,
    // whatever the step between later labels is.
    qint16 label = o > 0 ? AdvanceLegendLabel(int16(firstLabel), 1, wrap) : int16(firstLabel);
    for (int i = 0; i < cells; ++i) {
        out += QStringLiteral("<TD WIDTH=") + QString::number(w) + QStringLiteral(" VALIGN=top ALIGN=left><FONT color='")
            + color + QStringLiteral("' FACE=Arial,Helvetica SIZE='1'><I>") + QString::number(label)
            + QStringLiteral("</I></FONT></TD>");
        label = AdvanceLegendLabel(label, step, wrap);
    }
    out += fillerCell + QStringLiteral("</TR><TR><TD COLSPAN ='") + QString::number(cells)
        + QStringLiteral("' VALIGN=top ALIGN=center><FONT FACE=Arial,Helvetica size ='1' color='") + color
        + QStringLiteral("'>") + HtmlText(unitName) + QStringLiteral("</FONT></TD></TR></TABLE>");
    return out;
}

} // namespace

qint16 AdvanceLegendLabel(qint16 label, qint16 by, qint16 wrap)
{
    // One more than the highest label: 24 for hours, 8 for a wrap of 7. A wrap of -1 gives 0,
    // which must be caught before the remainder is taken.
    const qint16 modulus = int16(double(wrap) + 1);
    if (modulus == 0)
        throw VbError(VbError::DivisionByZero);
    qint16 next = int16(double(label) + by) % modulus;
    // Labels that run from 1 have no 0, so passing the end costs one more step. With wrap 7, label
    // 7 plus 1 gives 8 % 8 = 0 and becomes 1; label 6 plus 3 gives 1 and becomes 2. Hours keep
    // their 0.
    if (wrap != 23 && next < label)
        next = int16(double(next) + 1);
    return next;
}

void WriteLegend(PluginContext &ctx, const TrendRequest &request, int cells, int step, int pixels, int tickHeight,
                 int firstLabel, int wrap, const QString &unitName, int offsetPercent)
{
    // The whole text is built before the buffer is touched, so a failure halfway leaves no open
    // table on the page.
    try {
        const QString text =
            legendText(ctx, request, cells, step, pixels, tickHeight, firstLabel, wrap, unitName, offsetPercent);
        if (!ctx.web.gTrendPageBuffer)
            throw VbError(VbError::ObjectNotSet, QStringLiteral("no page buffer"));
        ctx.web.gTrendPageBuffer->Add(text);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" WriteLegend:"), e);
    }
}
