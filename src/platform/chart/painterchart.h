#pragma once
// The charting component drawn with QPainter into a QImage and written as
// JPEG. The chart keeps what the calls set as plain data (the model below);
// render() lays it out and paints it, so tests can check the model, the
// resolved axis scales and the pixels apart from the encoder.
//
// makeChart writes only inside the image folder given to the API (the root's
// HTML/Vorl), through a temporary file renamed over the old one: a failed
// drawing leaves the previous image whole.

#include "platform/chart/axisscale.h"
#include "platform/chart/chartapi.h"
#include "platform/chart/majorlabels.h"

#include <QColor>
#include <QImage>
#include <QPolygonF>
#include <QRect>
#include <vector>

namespace chart {

struct TextStyle
{
    QString font;
    double size = -1; // points; -1: default
};

class PainterDataSet : public DataSet
{
public:
    void setLineWidth(int width) override { lineWidth = width; }
    void setDataSymbol(int shape, int size) override
    {
        symbol = shape;
        symbolSize = size;
    }
    void setUseYAxis2() override { useYAxis2 = true; }

    Values values;
    qint32 color = -1; // resolved: never -1 once added
    QString name;
    int lineWidth = -1; // -1: the layer's
    int symbol = 0;
    int symbolSize = 0;
    bool useYAxis2 = false;
};

class PainterLine : public Line
{
public:
    explicit PainterLine(const PainterDataSet *d) : dataSet(d) {}
    const PainterDataSet *dataSet;
};

class PainterLayer : public Layer
{
public:
    enum class Kind { Line, Area };
    PainterLayer(Kind k, class PainterChart *owner) : kind(k), m_owner(owner) {}

    void set3d(int d, int g) override
    {
        depth = d;
        gap = g;
    }
    void setGapColor(qint32 color, int width) override
    {
        gapColor = color;
        gapWidth = width;
    }
    void setJoinLimits(const QList<int> &limits) override { joinLimits = limits; }
    void setLineWidth(int width) override { lineWidth = width; }
    DataSet *addDataSet(const Values &values, qint32 color, const QString &name) override;
    Line *GetLine(int index) override;

    bool joinsGaps() const { return gapColor == ChartApi::SameAsMainColor; }
    // True when a line goes from point `from` on to point `to` (from < to).
    bool joins(int from, int to) const
    {
        return joinsGaps() || to - from <= std::max(1, joinLimits.value(to, 1));
    }

    Kind kind;
    int depth = 0;
    int gap = 0;
    qint32 gapColor = -1;
    int gapWidth = -1;
    QList<int> joinLimits;
    int lineWidth = 1;
    std::vector<std::unique_ptr<PainterDataSet>> dataSets;
    std::vector<std::unique_ptr<PainterLine>> lines;

private:
    class PainterChart *m_owner;
};

class PainterAxis : public Axis, public MajorLabels
{
public:
    enum class Side { Left, Right, Bottom };
    PainterAxis(const class PainterChart *owner, Side side) : m_owner(owner), m_side(side) {}
    void setLabelStyle(const QString &font, double size) override { labelStyle = {font, size}; }
    void setTitle(const QString &text, const QString &font, double size) override
    {
        title = text;
        titleStyle = {font, size};
    }
    void setLinearScale(double lower, double upper, double step) override
    {
        fixedLower = lower;
        fixedUpper = upper;
        fixedStep = step;
    }
    void setLabelFormat(const QString &pattern) override { labelFormat = pattern; }
    void setLabels(const QStringList &l) override { labels = l; }
    void setMajorLabels(const QList<int> &indexes) override { majorLabels = indexes; }
    int getThickness() override;

    TextStyle labelStyle;
    QString title;
    TextStyle titleStyle;
    std::optional<double> fixedLower;
    std::optional<double> fixedUpper;
    double fixedStep = 0;
    QString labelFormat;
    QStringList labels;
    QList<int> majorLabels;

private:
    const class PainterChart *m_owner;
    Side m_side;
};

class PainterLegend : public Legend
{
public:
    explicit PainterLegend(const class PainterChart *owner) : m_owner(owner) {}
    void setBackground(qint32 color) override { background = color; }
    void setPos(int px, int py) override
    {
        x = px;
        y = py;
    }
    int getHeight() override;
    int x = 0;
    int y = 0;
    bool vertical = false;
    TextStyle style;
    qint32 background = -1;

private:
    const class PainterChart *m_owner;
};

struct ChartText
{
    int x = 0;
    int y = 0;
    QString text;
    TextStyle style;
};

// One legend entry where it is drawn.
struct LegendBox
{
    QRect box;
    const PainterDataSet *dataSet;
    bool area;
};

// One X label where it is drawn (labels that would touch another are left
// out: first the boundary labels are placed, then the others in the room
// between them).
struct LabelBox
{
    int index;
    QRectF box;
    QString text;
};

struct InterLine
{
    const PainterDataSet *first;
    const PainterDataSet *second;
    qint32 color;
};

// Where things go: the plot rectangle, the data points along it and both
// value scales, worked out once per drawing.
struct ChartGeometry
{
    QRect plot;
    int points = 0;
    AxisScale scales[2]; // left, right

    double xOf(int index) const;
    double yOf(double value, bool right) const;
};

class PainterChart : public XYChart
{
public:
    PainterChart(int width, int height, QString imageFolder);

    void setSize(int width, int height) override;
    void setBackground(qint32 color, qint32 edgeColor, int raised) override;
    void setPlotArea(int x, int y, int width, int height, qint32 background, qint32 altBackground,
                     qint32 edgeColor, qint32 hGridColor, qint32 vGridColor) override;
    Legend *addLegend(int x, int y, bool vertical, const QString &font, double size) override;
    void addText(int x, int y, const QString &text, const QString &font, double size) override;
    Axis *yaxis() override { return &m_left; }
    Axis *yAxis2() override { return &m_right; }
    Axis *XAxis() override { return &m_bottom; }
    Layer *addLineLayer() override;
    Layer *addLineLayer2() override;
    Layer *addarealayer() override;
    void addInterLineLayer(Line *line1, Line *line2, qint32 color) override;
    void makeChart(const QString &path) override;

    // The drawing, before encoding.
    QImage render() const;

    // Layout and scales as render() uses them. The plot starts below the
    // legend's last row, whatever the calls asked for.
    QRect plotRect() const;
    QList<LegendBox> legendLayout() const;
    QList<LabelBox> timeLabelLayout() const;
    // The runs of connected points of one data set of a layer.
    QList<QPolygonF> runsOf(const PainterLayer &layer, const PainterDataSet &dataSet) const;
    QList<QPolygonF> runsOf(const ChartGeometry &g, const PainterLayer &layer, const PainterDataSet &dataSet) const;
    AxisScale yScale(bool right) const;
    int dataPointCount() const;
    ChartGeometry geometry() const;
    double xOf(int index) const { return geometry().xOf(index); }
    double yOf(double value, bool right) const { return geometry().yOf(value, right); }
    bool hasRightAxis() const;

    // The model as the calls left it.
    int width() const { return m_width; }
    int height() const { return m_height; }
    const PainterAxis &leftAxis() const { return m_left; }
    const PainterAxis &rightAxis() const { return m_right; }
    const PainterAxis &bottomAxis() const { return m_bottom; }
    const std::vector<std::unique_ptr<PainterLayer>> &layers() const { return m_layers; }
    const PainterLegend *legend() const { return m_legend.get(); }
    const QList<ChartText> &texts() const { return m_texts; }
    const QList<InterLine> &interLines() const { return m_interLines; }

    // The next automatic colour of a data set.
    qint32 nextAutoColor();

    qint32 background = 0xFFFFFF;
    qint32 edgeColor = -1;
    int raised = 0;
    qint32 plotBackground = 0xFFFFFF;
    qint32 plotAltBackground = -1;
    qint32 plotEdge = -1;
    qint32 hGrid = -1;
    qint32 vGrid = -1;

private:
    Layer *newLayer(PainterLayer::Kind kind);

    int m_width;
    int m_height;
    QString m_imageFolder;
    QRect m_plot;
    PainterAxis m_left;
    PainterAxis m_right;
    PainterAxis m_bottom;
    std::unique_ptr<PainterLegend> m_legend;
    QList<ChartText> m_texts;
    std::vector<std::unique_ptr<PainterLayer>> m_layers;
    QList<InterLine> m_interLines;
    int m_autoColors = 0;
};

class PainterChartApi : public ChartApi
{
public:
    // imageFolder: the only folder makeChart writes into.
    explicit PainterChartApi(QString imageFolder) : m_imageFolder(std::move(imageFolder)) {}
    std::unique_ptr<chart::XYChart> XYChart(int width, int height) override;

private:
    QString m_imageFolder;
};

// QColor of a component colour (top byte = transparency); `fallback` for -1.
QColor toQColor(qint32 color, qint32 fallback);

// Loads what the first drawing of a process would load on its way: the font
// configuration with a font, and the JPEG encoder (an image format plug-in
// and its library). Run once at the start, so the first chart a page asks
// for costs what any later one does. A failure here is not reported: the
// drawing that needs the piece reports it.
void PrepareDrawing();

} // namespace chart
