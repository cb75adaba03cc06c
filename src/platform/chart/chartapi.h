#pragma once
// The charting component as the chart pages call it: an XY chart with a plot
// area, three axes, a legend, free texts and line, area and inter-line
// layers, written to an image file by makeChart. Objects and members carry
// the names the chart routines use (yaxis, yAxis2, XAxis, addLineLayer2,
// addarealayer, GetLine ...), so a routine reads call for call as designed.
//
// Objects handed out (axes, legend, layers, data sets, lines) belong to their
// chart and live as long as it does. A refused call throws ChartError.
//
// Values: a row of doubles, one per data index; NoValue marks a gap.
// Colours: 0xTTRRGGBB, TT the transparency (0x00 opaque, 0x80 half, 0xC0
// three quarters, 0xFF invisible); -1 means the component's default (for a
// data set: the next automatic colour). Sizes are points; fonts "" = default.

#include "platform/errors.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace chart {

class ChartError : public platform::PlatformError
{
    using PlatformError::PlatformError;
};

using Values = QList<double>;

class Line
{
public:
    virtual ~Line() = default;
};

class DataSet
{
public:
    virtual ~DataSet() = default;
    virtual void setLineWidth(int width) = 0;
    virtual void setDataSymbol(int shape, int size) = 0;
    virtual void setUseYAxis2() = 0;
};

class Layer
{
public:
    virtual ~Layer() = default;
    virtual void set3d(int depth, int gap) = 0;
    // SameAsMainColor joins the points on both sides of a gap.
    virtual void setGapColor(qint32 color, int width) = 0;
    // Joins shorter gaps only: a line reaches point i from the last point
    // before it when they are at most limits[i] data indexes apart (1, only
    // neighbours, past the list's end). SameAsMainColor still joins all.
    virtual void setJoinLimits(const QList<int> &limits) = 0;
    // Default width of the layer's data sets.
    virtual void setLineWidth(int width) = 0;
    virtual DataSet *addDataSet(const Values &values, qint32 color, const QString &name) = 0;
    // The line of data set `index` (from 0); throws past the last one.
    virtual Line *GetLine(int index) = 0;
};

class Axis
{
public:
    virtual ~Axis() = default;
    virtual void setLabelStyle(const QString &font, double size) = 0;
    virtual void setTitle(const QString &text, const QString &font = QString(), double size = -1) = 0;
    // step 0: ticks chosen automatically inside [lower, upper].
    virtual void setLinearScale(double lower, double upper, double step) = 0;
    // "{value|N}": N decimals.
    virtual void setLabelFormat(const QString &pattern) = 0;
    // One text per data index; empty texts leave that index unlabelled.
    virtual void setLabels(const QStringList &labels) = 0;
    // The room the axis's labels and title take beside the plot (below it
    // for the X axis), in pixels, as the chart's settings so far lay them
    // out.
    virtual int getThickness() = 0;
};

class Legend
{
public:
    virtual ~Legend() = default;
    virtual void setBackground(qint32 color) = 0;
    // Where the legend's top left corner goes.
    virtual void setPos(int x, int y) = 0;
    // The height of the legend, in pixels, as its entries so far (the named
    // data sets) are laid out in rows across the chart; 0 without entries.
    virtual int getHeight() = 0;
};

class XYChart
{
public:
    virtual ~XYChart() = default;
    // The image's size, as given to the API's XYChart at first.
    virtual void setSize(int width, int height) = 0;
    virtual void setBackground(qint32 color, qint32 edgeColor, int raised) = 0;
    virtual void setPlotArea(int x, int y, int width, int height, qint32 background, qint32 altBackground,
                             qint32 edgeColor, qint32 hGridColor, qint32 vGridColor) = 0;
    virtual Legend *addLegend(int x, int y, bool vertical, const QString &font, double size) = 0;
    virtual void addText(int x, int y, const QString &text, const QString &font, double size) = 0;
    virtual Axis *yaxis() = 0;
    virtual Axis *yAxis2() = 0;
    virtual Axis *XAxis() = 0;
    virtual Layer *addLineLayer() = 0;
    virtual Layer *addLineLayer2() = 0;
    virtual Layer *addarealayer() = 0;
    virtual void addInterLineLayer(Line *line1, Line *line2, qint32 color) = 0;
    // Writes the finished image (".jpg": JPEG). Throws ChartError when it
    // cannot; an earlier file at the path is then left as it was.
    virtual void makeChart(const QString &path) = 0;
};

// The API object: a factory of charts and the component's constants.
class ChartApi
{
public:
    static constexpr double NoValue = 1.7e308;
    static constexpr qint32 Transparent = qint32(0xFF000000u);
    static constexpr qint32 SameAsMainColor = qint32(0xFF000002u);
    static constexpr int CircleSymbol = 2;
    static constexpr int CrossSymbol = 7;
    static constexpr int DiamondSymbol = 3;

    virtual ~ChartApi() = default;
    virtual std::unique_ptr<chart::XYChart> XYChart(int width, int height) = 0;
};

inline bool isNoValue(double v)
{
    return v >= ChartApi::NoValue;
}

} // namespace chart
