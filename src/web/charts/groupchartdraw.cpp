// Group chart, last stage: the chart sized for the client's screen, its plot
// area, legend, update stamp, scaled axes, one layer per series (one shared
// layer for thermostats, with the band between the first two) and the image.
#include "web/charts/groupchartwork.h"

#include "platform/chart/majorlabels.h"

#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "web/charts/clipchartdata.h"
#include "web/charts/groupchartgaps.h"

namespace groupchart {

namespace {

using chart::ChartApi;

double listNumber(const QStringList &list, int index)
{
    return Val(list.value(index));
}

qint32 colorOf(const QString &text)
{
    return CLng(Val(text));
}

struct Range
{
    float min = float(NoMin);
    float max = float(NoMax);
};

// The data range of each side from the shared extremes of its members.
void dataRanges(const Work &w, Range &left, Range &right)
{
    const TrendRequest &t = w.request;
    const TrendGroup &g = t.group;
    for (int k = 0; k < MemberCount(g); ++k) {
        const int type = g.DisplaySensorType.value(k);
        const int a = g.DisplaySensorAxis.value(k);
        CheckIndex(type, Types);
        CheckIndex(a, Axes);
        if (t.gTypeMax[type][a] == float(NoMax) || (t.gPeriodIndex == SixHourPeriod && type == 5))
            continue;
        const bool isLeft = (w.TypeSide[type] == 0 && a == 0) || a == 1;
        const bool isRight = (w.TypeSide[type] == 1 && a == 0) || a == 2;
        for (auto [member, r] : {std::pair{isLeft, &left}, std::pair{isRight, &right}}) {
            if (!member)
                continue;
            r->min = std::min(r->min, t.gTypeMin[type][a]);
            r->max = std::max(r->max, t.gTypeMax[type][a]);
        }
    }
}

// An axis is scaled here only when both ends are known, from its [Scale]
// limits or its data; otherwise the component scales it from what it draws.
void scaleAxis(chart::Axis *axis, const QString &minText, const QString &maxText, Range r)
{
    const bool fixedMin = IsNumeric(minText);
    const bool fixedMax = IsNumeric(maxText);
    if ((!fixedMin && r.min == float(NoMin)) || (!fixedMax && r.max == float(NoMax)))
        return;
    const float lower = fixedMin ? float(Val(minText)) : r.min >= 0 ? r.min * 0.9f : r.min * 1.1f;
    const float upper = fixedMax ? float(Val(maxText)) : r.max >= 0 ? r.max * 1.1f : r.max * 0.9f;
    axis->setLinearScale(lower, upper, 0);
}

struct LayerPass
{
    chart::Layer *shared = nullptr;
    QList<chart::Line *> sharedLines;
    int lastSharedColor = -1;
    int leftSize = 0;
    int rightSize = 0;
    QList<int> joinLimits;
};

void addSeriesLayer(Work &w, chart::XYChart &c, LayerPass &lp, int pass, int s)
{
    PluginContext &ctx = w.ctx;
    const SettingsVars &set = ctx.settings;
    const TrendRequest &t = w.request;
    const int type = w.SeriesTypes.value(s - 1);
    CheckIndex(type, Types);
    if (type == 14 && w.TypeSide[14] < 0)
        w.TypeSide[14] = w.TypeSide[0];
    const int a = w.SeriesAxes.value(s - 1);
    if (!((a == 0 && w.TypeSide[type] == pass - 1) || a == pass))
        return;
    const bool onTimeArea = type == 5 && t.gPeriodIndex > SixHourPeriod;
    chart::Layer *layer = nullptr;
    if (type == 14) {
        if (!lp.shared)
            lp.shared = c.addLineLayer2();
        layer = lp.shared;
    } else if (onTimeArea) {
        layer = c.addarealayer();
        layer->set3d(2, 1);
    } else {
        layer = c.addLineLayer2();
    }
    if (type != 5 && (t.gPeriodIndex == SixHourPeriod || w.ForecastOpen || set.ConnectDots))
        layer->setGapColor(ChartApi::SameAsMainColor, -1);
    else if (type != 5)
        layer->setJoinLimits(lp.joinLimits); // thinned history stays one line

    if (pass == 1)
        ClipChartData(ctx, t.Y1Min, t.Y1Max, w.SeriesValues, s, ChartApi::NoValue);
    else
        ClipChartData(ctx, t.Y2Min, t.Y2Max, w.SeriesValues, s, ChartApi::NoValue);
    qint64 color = w.SeriesColors.value(s - 1);
    if (onTimeArea) {
        // A signed 32-bit sum, as the colour reaches the component.
        color += qint64(qint32(0x80000000u));
        if (color < std::numeric_limits<qint32>::min() || color > std::numeric_limits<qint32>::max())
            throw VbError(VbError::Overflow);
    }
    chart::DataSet *d = layer->addDataSet(w.SeriesValues.value(s), qint32(color),
                                          type == 14 ? QString() : w.SeriesLabels.value(s));
    if (type == 14) {
        lp.sharedLines << layer->GetLine(int(lp.sharedLines.size()));
        lp.lastSharedColor = s - 1;
    }
    if (pass == 1) {
        if (type == 0 || type == 14) {
            d->setLineWidth(set.LineWidthTemperature);
            if (set.showTemperatureDataPoints)
                d->setDataSymbol(ChartApi::CrossSymbol, 2);
        } else if (type == 5) {
            d->setLineWidth(set.LineWidthOther);
        } else {
            d->setDataSymbol(ChartApi::CircleSymbol, lp.leftSize);
            d->setLineWidth(set.LineWidthOther);
            lp.leftSize += set.SymbolDeltaL;
        }
        return;
    }
    if (onTimeArea) {
        d->setLineWidth(set.LineWidthOther);
    } else if (type != 0 && type != 14) {
        d->setDataSymbol(ChartApi::DiamondSymbol, lp.rightSize);
        d->setLineWidth(set.LineWidthOther);
        lp.rightSize += set.SymbolDeltaR;
    }
    d->setUseYAxis2();
}

// The legend stays above the plot while its rows fit there (from the top
// edge, if they do not from where it was put). A longer one
// (a group of many sensors) would squeeze the plot to nothing: it goes
// below the X axis's labels and title instead, and the image grows by its
// rows, so the plot keeps the screen's size and every entry is in the
// image. The image's height is returned.
int placeLegend(Work &w, chart::XYChart &c, chart::Legend &legend, int legendY, int height)
{
    const SettingsVars &set = w.ctx.settings;
    const int screen = w.ctx.web.gScreenIndex;
    const int rows = legend.getHeight();
    if (legendY + rows + 2 <= set.LegendHeight)
        return height;
    constexpr int top = 2;
    if (legendY > top && top + rows + 2 <= set.LegendHeight) {
        legend.setPos(set.LegendLeft, top);
        return height;
    }
    const int plotBottom = set.LegendHeight + int(listNumber(set.ClientChartHeight, screen));
    const int below = plotBottom + c.XAxis()->getThickness() + 4;
    legend.setPos(set.LegendLeft, below);
    // Room for the update stamp below the legend's last row.
    const int needed = below + rows + 24;
    if (needed <= height)
        return height;
    c.setSize(int(listNumber(set.ClientChartOverallWidth, screen)), needed);
    return needed;
}

} // namespace

void DrawChart(Work &w)
{
    PluginContext &ctx = w.ctx;
    const SettingsVars &set = ctx.settings;
    const TrendRequest &t = w.request;
    const int screen = ctx.web.gScreenIndex;
    const int width = int(listNumber(set.ClientChartOverallWidth, screen));
    const int height = int(listNumber(set.ClientChartImageHeight, screen));
    const qint32 border = colorOf(set.LineChartBorderColor);
    std::unique_ptr<chart::XYChart> c = w.api->XYChart(width, height);
    c->setBackground(border, 0, 1);
    const int plotWidth = int(listNumber(set.ClientChartWidth, screen)) - (w.Y2Title.isEmpty() ? 0 : 40);
    const int plotHeight = int(listNumber(set.ClientChartHeight, screen));
    c->setPlotArea(set.LegendLeft, set.LegendHeight, plotWidth, plotHeight, colorOf(set.LineChartCenterColor), -1, -1,
                   border, -1);
    const int perRow = !ctx.web.gTouchscreenClient || set.ShowOnlyDeviceName || width > 600 ? 5 : 3;
    const int legendY = w.SeriesLabels.size() - 1 > perRow ? 2 : 10;
    chart::Legend *legend =
        c->addLegend(set.LegendLeft, legendY, false, QString(), listNumber(set.ClientChartLegendSize, screen));
    legend->setBackground(ChartApi::Transparent);

    Range left;
    Range right;
    dataRanges(w, left, right);
    const double axisSize = listNumber(set.ClientChartAxisSize, screen);
    const double titleSize = listNumber(set.ClientChartAxisTitleSize, screen);
    c->yaxis()->setLabelStyle(QString(), axisSize);
    c->yaxis()->setTitle(w.Y1Title, QString(), titleSize);
    scaleAxis(c->yaxis(), t.Y1Min, t.Y1Max, left);
    if (!w.Y2Title.isEmpty()) {
        c->yAxis2()->setLabelStyle(QString(), axisSize);
        c->yAxis2()->setTitle(w.Y2Title, QString(), titleSize);
        scaleAxis(c->yAxis2(), t.Y2Min, t.Y2Max, right);
        c->yAxis2()->setLabelFormat(QStringLiteral("{value|2}"));
    }
    c->XAxis()->setLabelStyle(QString(), axisSize);
    c->XAxis()->setLabels(w.XLabels);
    // A component that lays out its own labels keeps the boundaries first.
    if (auto *major = dynamic_cast<chart::MajorLabels *>(c->XAxis()))
        major->setMajorLabels(w.XMajorLabels);
    c->XAxis()->setTitle(w.ChartTitle, QString(), titleSize);

    LayerPass lp;
    lp.leftSize = set.SymbolSizeL;
    lp.rightSize = set.SymbolSizeR;
    lp.joinLimits = JoinLimits(w);
    const int series = int(w.SeriesLabels.size()) - 1;
    for (int pass = 1; pass <= (w.Y2Title.isEmpty() ? 1 : 2); ++pass) {
        for (int s = 1; s <= series; ++s)
            addSeriesLayer(w, *c, lp, pass, s);
    }
    if (lp.sharedLines.size() >= 2)
        c->addInterLineLayer(lp.sharedLines[1], lp.sharedLines[0],
                             qint32(quint32(w.SeriesColors.value(lp.lastSharedColor)) | 0xC0000000u));
    const int imageHeight = placeLegend(w, *c, *legend, legendY, height);
    c->addText(width - 120, imageHeight - 22,
               QStringLiteral("Updated at ") + QLocale::c().toString(ctx.now().time(), QStringLiteral("h:mm AP")),
               QString(), listNumber(set.ClientChartUpdateTimeSize, screen));
    c->makeChart(t.gChartImagePath);
    w.request.ChartImageHeight = imageHeight;
}

} // namespace groupchart
