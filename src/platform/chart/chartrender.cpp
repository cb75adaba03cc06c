// Layout and painting of the QPainter chart: background, plot area and grid,
// layers (areas, bands between lines, lines with symbols), axes with their
// labels and titles, the legend and the free texts, in that order.
#include "platform/chart/painterchart.h"

#include <QFontMetrics>
#include <QSet>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <limits>

namespace chart {

namespace {

constexpr int kDotsPerMeter96Dpi = 3780;
constexpr qint32 kDefaultPlotEdge = 0x808080;
constexpr qint32 kDefaultGrid = 0xC0C0C0;
constexpr qint32 kTextColor = 0x000000;

// The default marker -1 counts as not visible here. The grid colours have a default of their own
// to fall back on, so plotArea() compares them with Transparent directly instead of asking this.
bool visible(qint32 color)
{
    return color != -1 && color != ChartApi::Transparent;
}

// Layout and painting both take their fonts from here, which keeps the measured boxes in step with
// the drawn text. A size of 0 or less means the default: 8 points, or the 10 that axis titles pass
// in.
QFont fontOf(const TextStyle &style, double defaultSize = 8)
{
    QFont f(style.font.isEmpty() ? QStringLiteral("DejaVu Sans") : style.font);
    f.setPointSizeF(style.size > 0 ? style.size : defaultSize);
    return f;
}

void drawSymbol(QPainter &p, int shape, int size, QPointF at, const QColor &color)
{
    // At least one pixel across, even for size 0. The cross is stroked with a quarter of its size:
    // size 8 gives r 4 and a pen 2 wide. An unknown shape draws nothing.
    const double r = std::max(1, size) / 2.0;
    p.save();
    p.setPen(QPen(color.darker(150), 1));
    p.setBrush(color);
    if (shape == ChartApi::CircleSymbol) {
        p.drawEllipse(at, r, r);
    } else if (shape == ChartApi::DiamondSymbol) {
        p.drawPolygon(QPolygonF({at + QPointF(0, -r), at + QPointF(r, 0), at + QPointF(0, r), at + QPointF(-r, 0)}));
    } else if (shape == ChartApi::CrossSymbol) {
        p.setPen(QPen(color, std::max(1.0, r / 2)));
        p.drawLine(at + QPointF(-r, -r), at + QPointF(r, r));
        p.drawLine(at + QPointF(-r, r), at + QPointF(r, -r));
    }
    p.restore();
}

// Paints one chart once. The geometry is computed a single time in the constructor and kept,
// because working it out walks all data sets; the chart must therefore not change between
// construction and the end of run().
class Renderer
{
public:
    Renderer(const PainterChart &c, QPainter &p) : m_c(c), m_g(c.geometry()), m_p(p), m_plot(c.plotRect()) {}

    void run()
    {
        background();
        plotArea();
        layers();
        // The frame comes after the layers, since their clip rectangle includes the frame's own
        // pixels and they would paint over it.
        m_p.setPen(toQColor(m_c.plotEdge, kDefaultPlotEdge));
        m_p.setBrush(Qt::NoBrush);
        m_p.drawRect(m_plot.adjusted(0, 0, -1, -1));
        valueAxis(false);
        if (m_c.hasRightAxis())
            valueAxis(true);
        timeAxis();
        legend();
        texts();
    }

private:
    void background()
    {
        const QRect all(0, 0, m_c.width(), m_c.height());
        m_p.fillRect(all, visible(m_c.background) ? toQColor(m_c.background, 0xFFFFFF) : QColor(Qt::white));
        const QColor base = toQColor(visible(m_c.background) ? m_c.background : 0xFFFFFF, 0xFFFFFF);
        // Each pass draws one ring further inside, light on the top and left, dark on the bottom
        // and right, so `raised` is the bevel's width in pixels; 0 or less draws none.
        for (int i = 0; i < m_c.raised; ++i) {
            const QRect r = all.adjusted(i, i, -1 - i, -1 - i);
            m_p.setPen(base.lighter(160));
            m_p.drawLine(r.topLeft(), r.topRight());
            m_p.drawLine(r.topLeft(), r.bottomLeft());
            m_p.setPen(base.darker(160));
            m_p.drawLine(r.bottomLeft(), r.bottomRight());
            m_p.drawLine(r.topRight(), r.bottomRight());
        }
        if (visible(m_c.edgeColor)) {
            m_p.setPen(toQColor(m_c.edgeColor, 0));
            m_p.setBrush(Qt::NoBrush);
            // A one-pixel outline reaches one pixel past the rectangle's width and height, hence
            // the shrinking: on an image 400 wide the right edge lands on x 399, the last column.
            m_p.drawRect(all.adjusted(0, 0, -1, -1));
        }
    }

    void plotArea()
    {
        if (visible(m_c.plotBackground))
            m_p.fillRect(m_plot, toQColor(m_c.plotBackground, 0xFFFFFF));
        // Bands and horizontal grid follow the left axis's ticks, and the right axis's only when
        // every data set is on the right; otherwise the grid would belong to a scale that nothing
        // uses.
        const bool right = !hasData(false) && hasData(true);
        const AxisScale &s = m_g.scales[right ? 1 : 0];
        // Fills every second interval from the lowest tick up: ticks 0, 20, 40, 60 give bands 0 to
        // 20 and 40 to 60. The higher tick has the smaller y, so y2 is the top of the band.
        for (int i = 0; i + 1 < s.ticks.size(); i += 2) {
            if (!visible(m_c.plotAltBackground))
                break;
            const double y1 = m_g.yOf(s.ticks[i], right);
            const double y2 = m_g.yOf(s.ticks[i + 1], right);
            m_p.fillRect(QRectF(m_plot.left(), y2, m_plot.width(), y1 - y2), toQColor(m_c.plotAltBackground, 0));
        }
        if (m_c.hGrid != ChartApi::Transparent) {
            m_p.setPen(toQColor(m_c.hGrid, kDefaultGrid));
            for (double t : s.ticks)
                m_p.drawLine(QPointF(m_plot.left(), m_g.yOf(t, right)), QPointF(m_plot.right(), m_g.yOf(t, right)));
        }
        if (m_c.vGrid != ChartApi::Transparent) {
            m_p.setPen(toQColor(m_c.vGrid, kDefaultGrid));
            // Goes by the labels as set, not by timeLabelLayout(), so an index keeps its grid line
            // even when its text is left out for lack of room.
            const QStringList &labels = m_c.bottomAxis().labels;
            for (int i = 0; i < labels.size(); ++i) {
                if (!labels[i].trimmed().isEmpty())
                    m_p.drawLine(QPointF(m_g.xOf(i), m_plot.top()), QPointF(m_g.xOf(i), m_plot.bottom()));
            }
        }
    }

    // Asks only whether a data set is assigned to that axis; one made up entirely of gaps counts
    // too.
    bool hasData(bool right) const
    {
        for (const auto &l : m_c.layers()) {
            for (const auto &d : l->dataSets) {
                if (d->useYAxis2 == right)
                    return true;
            }
        }
        return false;
    }

    void layers()
    {
        // Values beyond a fixed scale are not clamped by yOf(), so the clip is what keeps them
        // inside the plot. The restore at the end also drops the antialiasing again, before the
        // frame and the axes are drawn.
        m_p.save();
        m_p.setClipRect(m_plot);
        m_p.setRenderHint(QPainter::Antialiasing, true);
        // The order goes by kind, not by when a layer was added: areas lie at the back, then the
        // bands, and lines stay on top of both. Within one kind, the layer added later covers the
        // earlier one.
        for (const auto &l : m_c.layers()) {
            if (l->kind == PainterLayer::Kind::Area)
                areaLayer(*l);
        }
        for (const InterLine &band : m_c.interLines())
            interLine(band);
        for (const auto &l : m_c.layers()) {
            if (l->kind == PainterLayer::Kind::Line)
                lineLayer(*l);
        }
        m_p.restore();
    }

    void areaLayer(const PainterLayer &l)
    {
        for (const auto &d : l.dataSets) {
            const AxisScale &s = m_g.scales[d->useYAxis2 ? 1 : 0];
            // Areas stand on zero, or on the nearest end of the scale when zero is outside it: on
            // a scale of 10 to 50 the base is the bottom of the plot, on -50 to -10 it is the top.
            const double base = m_g.yOf(std::clamp(0.0, s.lower, s.upper), d->useYAxis2);
            const QColor color = toQColor(d->color, 0);
            for (const QPolygonF &run : m_c.runsOf(m_g, l, *d)) {
                // The run gets a base point below its first and its last point, which closes the
                // shape. Calling first() and last() relies on runsOf() never handing out an empty
                // run.
                QPolygonF area = run;
                area.prepend(QPointF(run.first().x(), base));
                area.append(QPointF(run.last().x(), base));
                QPainterPath front;
                front.addPolygon(area);
                front.closeSubpath();
                m_p.setPen(Qt::NoPen);
                if (l.depth > 0) {
                    // Only the side that shows, so a see-through area is
                    // not darkened twice where back and front overlap.
                    QPainterPath back;
                    back.addPolygon(area.translated(l.depth, -l.depth));
                    back.closeSubpath();
                    m_p.setBrush(color.darker(140));
                    m_p.drawPath(back.subtracted(front));
                }
                m_p.setBrush(color);
                m_p.drawPath(front);
            }
        }
    }

    // Fills between two lines by going forward along the first and back along the second. Where
    // the lines cross, the parts on either side of the crossing are both filled, so either line
    // may be the higher one. The shorter data set decides how far the band goes.
    void interLine(const InterLine &band)
    {
        const PainterDataSet &a = *band.first;
        const PainterDataSet &b = *band.second;
        const int n = int(std::min(a.values.size(), b.values.size()));
        QPolygonF upper;
        QPolygonF lower;
        auto flush = [&] {
            // A single point has no width to fill and is dropped.
            if (upper.size() > 1) {
                QPolygonF poly = upper;
                for (auto it = lower.crbegin(); it != lower.crend(); ++it)
                    poly << *it;
                m_p.setPen(Qt::NoPen);
                m_p.setBrush(toQColor(band.color, 0));
                m_p.drawPolygon(poly);
            }
            upper.clear();
            lower.clear();
        };
        for (int i = 0; i < n; ++i) {
            // A gap in either line ends the band there. The layers' join limits are not consulted,
            // so a line may bridge a gap at which the band is interrupted.
            if (isNoValue(a.values[i]) || isNoValue(b.values[i])) {
                flush();
                continue;
            }
            upper << QPointF(m_g.xOf(i), m_g.yOf(a.values[i], a.useYAxis2));
            lower << QPointF(m_g.xOf(i), m_g.yOf(b.values[i], b.useYAxis2));
        }
        flush();
    }

    void lineLayer(const PainterLayer &l)
    {
        for (const auto &d : l.dataSets) {
            const QColor color = toQColor(d->color, 0);
            // A negative width on the data set means it has none of its own and takes the layer's.
            // Width 0 draws no line but still draws the symbols.
            const int width = d->lineWidth >= 0 ? d->lineWidth : l.lineWidth;
            const QList<QPolygonF> runs = m_c.runsOf(m_g, l, *d);
            if (width > 0) {
                // Two pixels wide, a cap reaches one pixel past its point
                // either way: square ends cover what round ones cover but
                // for the antialiased corners of that pixel, and Qt draws
                // them as plain strips instead of stroking a rounded outline
                // per segment (most of the drawing's time). Wider lines keep
                // their round ends; one pixel is Qt's thin-line drawing.
                const Qt::PenCapStyle cap = width == 2 ? Qt::SquareCap : Qt::RoundCap;
                m_p.setPen(QPen(color, width, Qt::SolidLine, cap, Qt::RoundJoin));
                m_p.setBrush(Qt::NoBrush);
                // Segments one by one: a stroked polyline that folds on
                // itself many times is filled as one shape, far slower.
                QList<QLineF> segments;
                for (const QPolygonF &run : runs) {
                    // Starts at 1, so a run of n points gives n - 1 segments, and a point alone
                    // between two gaps gives none; such a point shows only through its symbol.
                    for (qsizetype i = 1; i < run.size(); ++i)
                        segments << QLineF(run[i - 1], run[i]);
                }
                m_p.drawLines(segments);
            }
            if (d->symbol != 0) {
                for (const QPolygonF &run : runs) {
                    for (const QPointF &pt : run)
                        drawSymbol(m_p, d->symbol, d->symbolSize, pt, color);
                }
            }
        }
    }

    void valueAxis(bool right)
    {
        const PainterAxis &axis = right ? m_c.rightAxis() : m_c.leftAxis();
        const AxisScale &s = m_g.scales[right ? 1 : 0];
        const QFont font = fontOf(axis.labelStyle);
        const QFontMetrics fm(font);
        m_p.setFont(font);
        m_p.setPen(toQColor(kTextColor, 0));
        // The widest label is found while the labels are drawn, because the title below is placed
        // beyond it.
        int widest = 0;
        for (int i = 0; i < s.ticks.size(); ++i) {
            const double y = m_g.yOf(s.ticks[i], right);
            const int w = fm.horizontalAdvance(s.labels[i]);
            widest = std::max(widest, w);
            const double x = right ? m_plot.right() + 6 : m_plot.left() - 6 - w;
            // drawText takes the baseline, so about half the ascent is added to centre the digits
            // on their tick.
            m_p.drawText(QPointF(x, y + fm.ascent() / 2.0 - 1), s.labels[i]);
            const double edge = right ? m_plot.right() : m_plot.left();
            m_p.drawLine(QPointF(edge, y), QPointF(edge + (right ? 3 : -3), y));
        }
        if (axis.title.isEmpty())
            return;
        const QFont tf = fontOf(axis.titleStyle, 10);
        const QFontMetrics tm(tf);
        m_p.save();
        m_p.setFont(tf);
        const double cy = m_plot.center().y();
        if (right) {
            m_p.translate(m_plot.right() + 8 + widest + tm.ascent(), cy);
            m_p.rotate(90);
        } else {
            // Moving the origin before turning lets the title be centred along the axis by half
            // its width. Turned this way, the text's descent faces the labels: they end 6 px from
            // the plot, so 8 plus the widest label plus the descent leaves 2 px between the two.
            m_p.translate(m_plot.left() - 8 - widest - tm.descent(), cy);
            m_p.rotate(-90);
        }
        m_p.drawText(QPointF(-tm.horizontalAdvance(axis.title) / 2.0, 0), axis.title);
        m_p.restore();
    }

    void timeAxis()
    {
        const PainterAxis &axis = m_c.bottomAxis();
        const QFont font = fontOf(axis.labelStyle);
        const QFontMetrics fm(font);
        m_p.setFont(font);
        m_p.setPen(toQColor(kTextColor, 0));
        for (const LabelBox &l : m_c.timeLabelLayout()) {
            const double x = m_g.xOf(l.index);
            m_p.drawLine(QPointF(x, m_plot.bottom()), QPointF(x, m_plot.bottom() + 3));
            // The box holds the label's top, while drawText wants the baseline, hence the ascent.
            m_p.drawText(QPointF(l.box.left(), l.box.top() + fm.ascent()), l.text);
        }
        if (axis.title.isEmpty())
            return;
        const QFont tf = fontOf(axis.titleStyle, 10);
        const QFontMetrics tm(tf);
        m_p.setFont(tf);
        const double y = m_plot.bottom() + 4 + fm.height() + 2 + tm.ascent();
        m_p.drawText(QPointF(m_plot.center().x() - tm.horizontalAdvance(axis.title) / 2.0, y), axis.title);
    }

    void legend()
    {
        const PainterLegend *lg = m_c.legend();
        const QList<LegendBox> entries = m_c.legendLayout();
        if (!lg || entries.isEmpty())
            return;
        const QFont font = fontOf(lg->style);
        const QFontMetrics fm(font);
        m_p.setFont(font);
        if (visible(lg->background)) {
            // The background covers just the union of the entry boxes. It is painted after the
            // plot, so a legend placed over the plot hides what lies beneath it.
            QRect all;
            for (const LegendBox &e : entries)
                all = all.united(e.box);
            m_p.fillRect(all, toQColor(lg->background, 0xFFFFFF));
        }
        for (const LegendBox &e : entries) {
            const QColor color = toQColor(e.dataSet->color, 0);
            const int cy = e.box.center().y();
            if (e.area)
                m_p.fillRect(QRect(e.box.left(), cy - 5, 12, 10), color);
            else
                m_p.fillRect(QRect(e.box.left(), cy - 1, 14, 3), color);
            // The symbol sits in the middle of the 14 px line sample and is held to 9 px, however
            // large it is in the plot. The name starts at 18, the room legendLayout() reserves for
            // the sample.
            if (e.dataSet->symbol != 0)
                drawSymbol(m_p, e.dataSet->symbol, std::min(e.dataSet->symbolSize, 9), QPointF(e.box.left() + 7, cy), color);
            m_p.setPen(toQColor(kTextColor, 0));
            m_p.drawText(QPointF(e.box.left() + 18, e.box.top() + 1 + fm.ascent()), e.dataSet->name);
        }
    }

    void texts()
    {
        m_p.setPen(toQColor(kTextColor, 0));
        for (const ChartText &t : m_c.texts()) {
            const QFont font = fontOf(t.style);
            m_p.setFont(font);
            // A text's y is its top edge; adding the ascent turns it into the baseline that
            // drawText expects.
            m_p.drawText(QPointF(t.x, t.y + QFontMetrics(font).ascent()), t.text);
        }
    }

    const PainterChart &m_c;
    const ChartGeometry m_g;
    QPainter &m_p;
    QRect m_plot;
};

} // namespace

// Computes the whole geometry anew on each call. A loop over several data sets should fetch it
// once and use the overload below, as the renderer does.
QList<QPolygonF> PainterChart::runsOf(const PainterLayer &layer, const PainterDataSet &d) const
{
    return runsOf(geometry(), layer, d);
}

// Splits a data set into stretches that are drawn without a break. NoValue, NaN and infinite
// values are skipped, and `last` stays at the latest usable point, so the distance that joins()
// judges is counted in data indexes. With points at 4 and 7 and a limit of 3 at index 7, both land
// in one run; with a limit of 2, a new run starts at 7. No run is ever empty.
QList<QPolygonF> PainterChart::runsOf(const ChartGeometry &g, const PainterLayer &layer, const PainterDataSet &d) const
{
    QList<QPolygonF> runs;
    QPolygonF run;
    int last = -1;
    for (int i = 0; i < d.values.size(); ++i) {
        const double v = d.values[i];
        if (isNoValue(v) || !std::isfinite(v))
            continue;
        // A gap wider than the layer joins ends the run.
        if (last >= 0 && !layer.joins(last, i) && !run.isEmpty()) {
            runs << run;
            run.clear();
        }
        run << QPointF(g.xOf(i), g.yOf(v, d.useYAxis2));
        last = i;
    }
    if (!run.isEmpty())
        runs << run;
    return runs;
}

int PainterLegend::getHeight()
{
    int top = std::numeric_limits<int>::max();
    int bottom = -1;
    for (const LegendBox &e : m_owner->legendLayout()) {
        top = std::min(top, e.box.top());
        bottom = std::max(bottom, e.box.bottom());
    }
    // QRect's bottom is the last row inside the box, so 1 is added: two rows of 16 from y 10 end
    // at 41 and give 41 - 10 + 1 = 32.
    return bottom < 0 ? 0 : bottom - top + 1;
}

// As the renderer lays the axis out: the X axis's labels 4 px below the
// plot and its title 2 px below them; a value axis's labels 6 px beside the
// plot and its title 2 px beyond the widest.
int PainterAxis::getThickness()
{
    const QFontMetrics fm(fontOf(labelStyle));
    const QFontMetrics tm(fontOf(titleStyle, 10));
    // A value axis's title is turned by a quarter, so its text height is what it takes up in
    // width, and the same sum serves all sides.
    const int titleRoom = title.isEmpty() ? 0 : 2 + tm.height();
    if (m_side == Side::Bottom)
        return 4 + (labels.isEmpty() ? 0 : fm.height()) + titleRoom;
    int widest = 0;
    // The labels come from the scale as it stands now. Data, a fixed scale or a legend added later
    // can change them, so the result holds only for the settings made so far.
    for (const QString &label : m_owner->yScale(m_side == Side::Right).labels)
        widest = std::max(widest, fm.horizontalAdvance(label));
    return 6 + widest + titleRoom;
}

// Places the named data sets in layer order. It must not use plotRect() or geometry(), since
// plotRect() calls it to find the room the legend needs and the two would recurse without end.
QList<LegendBox> PainterChart::legendLayout() const
{
    QList<LegendBox> entries;
    if (!m_legend)
        return entries;
    const QFontMetrics fm(fontOf(m_legend->style));
    const int row = fm.height() + 2;
    int x = m_legend->x;
    int y = m_legend->y;
    for (const auto &l : m_layers) {
        for (const auto &d : l->dataSets) {
            if (d->name.isEmpty())
                continue;
            const int w = 18 + fm.horizontalAdvance(d->name) + 10;
            // In a vertical legend each entry after the first starts a row. Otherwise one does
            // when it would pass the right margin: on an image 400 wide, an entry of 60 at x 350
            // ends at 410, past 398, and wraps. The first entry stays put however wide it is, so
            // no empty row arises.
            if (!entries.isEmpty() && (m_legend->vertical || x + w > m_width - 2)) {
                x = m_legend->x;
                y += row;
            }
            entries << LegendBox{QRect(x, y, w, row), d.get(), l->kind == PainterLayer::Kind::Area};
            x += w;
        }
    }
    return entries;
}

QRect PainterChart::plotRect() const
{
    // A legend that starts above the plot keeps all its rows there: the
    // plot gives up its top, never the axes below it.
    QRect plot = m_plot;
    if (m_legend && m_legend->y < m_plot.top()) {
        int bottom = -1;
        for (const LegendBox &e : legendLayout())
            bottom = std::max(bottom, e.box.bottom());
        // Leaves 3 px below the legend: with the plot's top at 30 and the legend's last row at 45,
        // the top moves to 48. The limit leaves the plot 11 px of height under a very tall legend.
        // setTop() keeps the bottom edge where it is.
        if (bottom >= plot.top())
            plot.setTop(std::min(bottom + 3, plot.bottom() - 10));
    }
    return plot;
}

QList<LabelBox> PainterChart::timeLabelLayout() const
{
    const ChartGeometry g = geometry();
    const QFontMetrics fm(fontOf(m_bottom.labelStyle));
    const double top = g.plot.bottom() + 4;
    const double gap = fm.horizontalAdvance(QLatin1Char(' '));
    const QSet<int> major(m_bottom.majorLabels.cbegin(), m_bottom.majorLabels.cend());
    // Boundary labels first, left to right; then the others where they
    // touch none placed so far.
    QList<LabelBox> out;
    const auto fits = [&](const QRectF &box) {
        for (const LabelBox &l : std::as_const(out)) {
            // Two boxes clash when less than one space lies between them: with a space of 4, a
            // label ending at 130 lets the next begin at 134 but not at 133.
            if (box.left() < l.box.right() + gap && l.box.left() < box.right() + gap)
                return false;
        }
        return true;
    };
    // The first pass places the labels listed in majorLabels and the second the rest, so an
    // ordinary label never takes the place of a major one. Major labels can still push each other
    // out, the left one winning.
    for (const bool pass : {true, false}) {
        for (int i = 0; i < m_bottom.labels.size(); ++i) {
            const QString &text = m_bottom.labels[i];
            if (text.trimmed().isEmpty() || major.contains(i) != pass)
                continue;
            const double w = fm.horizontalAdvance(text);
            // Centred under its point, kept inside the image.
            const double left = std::clamp(g.xOf(i) - w / 2.0, 0.0, std::max(0.0, m_width - w));
            const QRectF box(left, top, w, fm.height());
            if (fits(box))
                out << LabelBox{i, box, text};
        }
    }
    // Major labels were placed first, so the list has to be put back into index order.
    std::sort(out.begin(), out.end(), [](const LabelBox &a, const LabelBox &b) { return a.index < b.index; });
    return out;
}

// All data sets and the labels share one row of indexes, as long as the longest of them. With 24
// labels, a data set of 20 values fills the first 20 positions instead of being stretched across
// the plot.
int PainterChart::dataPointCount() const
{
    qsizetype n = m_bottom.labels.size();
    for (const auto &l : m_layers) {
        for (const auto &d : l->dataSets)
            n = std::max(n, d->values.size());
    }
    return int(n);
}

double ChartGeometry::xOf(int index) const
{
    // A single point goes to the middle; the formula below would divide by zero.
    if (points <= 1)
        return plot.left() + plot.width() / 2.0;
    // The first index lies on the plot's first pixel column and the last on its last, hence width
    // - 1: left 50, width 701 and 8 points are 100 px apart, and index 7 lands on 750.
    return plot.left() + index * double(plot.width() - 1) / (points - 1);
}

double ChartGeometry::yOf(double value, bool right) const
{
    const AxisScale &s = scales[right ? 1 : 0];
    // Pixels count downwards while values grow upwards. With top 20, height 201 and a scale of 0
    // to 50, the value 50 lies at 20, 25 at 120 and 0 at 220. Values outside the scale give
    // positions outside the plot.
    return plot.top() + (plot.height() - 1) - s.offset(value, plot.height() - 1);
}

// A snapshot: it does not follow later changes to the chart, so take a new one after adding data
// or moving the plot or the legend.
ChartGeometry PainterChart::geometry() const
{
    ChartGeometry g;
    g.plot = plotRect();
    g.points = dataPointCount();
    g.scales[0] = yScale(false);
    g.scales[1] = yScale(true);
    return g;
}

bool PainterChart::hasRightAxis() const
{
    // A title or a fixed scale is enough to show the axis, even when no data set uses it.
    if (!m_right.title.isEmpty() || m_right.fixedLower)
        return true;
    for (const auto &l : m_layers) {
        for (const auto &d : l->dataSets) {
            if (d->useYAxis2)
                return true;
        }
    }
    return false;
}

AxisScale PainterChart::yScale(bool right) const
{
    const PainterAxis &axis = right ? m_right : m_left;
    ScaleRequest r;
    r.fixedLower = axis.fixedLower;
    r.fixedUpper = axis.fixedUpper;
    r.fixedStep = axis.fixedStep;
    r.labelFormat = axis.labelFormat;
    // One tick step for about every 30 px, at least 2: a plot 240 px high allows 8. The height is
    // the one left after the legend, so a legend with more rows can make the steps coarser.
    r.maxTicks = std::max(2, plotRect().height() / 30);
    auto widen = [&r](double v) {
        r.dataMin = r.dataMin ? std::min(*r.dataMin, v) : v;
        r.dataMax = r.dataMax ? std::max(*r.dataMax, v) : v;
    };
    for (const auto &l : m_layers) {
        for (const auto &d : l->dataSets) {
            if (d->useYAxis2 != right)
                continue;
            bool any = false;
            for (double v : d->values) {
                // NoValue is a huge number, and taken as data it would stretch the scale until the
                // real values were flat.
                if (!isNoValue(v) && std::isfinite(v)) {
                    widen(v);
                    any = true;
                }
            }
            // Only an area with at least one usable value pulls zero into the range; one of
            // nothing but gaps leaves the scale to the other data sets.
            if (any && l->kind == PainterLayer::Kind::Area)
                widen(0); // areas stand on zero
        }
    }
    return computeScale(r);
}

QImage PainterChart::render() const
{
    QImage image(m_width, m_height, QImage::Format_RGB32);
    // The resolution decides how many pixels a point size takes, so it is set before the painter
    // opens: at 96 dots per inch, 8 points are about 10.7 px.
    image.setDotsPerMeterX(kDotsPerMeter96Dpi);
    image.setDotsPerMeterY(kDotsPerMeter96Dpi);
    // A new QImage holds undefined pixels, and a half-transparent background needs something to
    // blend with.
    image.fill(Qt::white);
    QPainter p(&image);
    Renderer(*this, p).run();
    p.end();
    return image;
}

} // namespace chart
