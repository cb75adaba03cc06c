// The chart model of the QPainter component and the writing of its image.
#include "platform/chart/painterchart.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImageWriter>
#include <QSaveFile>

namespace chart {

namespace {

// Automatic colours of data sets added with colour -1, in turn.
constexpr qint32 kAutoColors[] = {0xFF3333, 0x33FF33, 0x6666FF, 0xFFFF00, 0xFF66FF,
                                  0x99FFFF, 0xFFCC33, 0xCCCCCC, 0xCC9999, 0x339966};

} // namespace

// The value -1 means unset and is replaced before the bytes are split. The top byte counts
// transparency, the reverse of alpha: 0x80FF0000 becomes red with alpha 255 - 128 = 127. When the
// fallback is -1 as well, alpha is 0 and the colour is invisible.
QColor toQColor(qint32 color, qint32 fallback)
{
    const quint32 c = quint32(color == -1 ? fallback : color);
    const int transparency = int(c >> 24);
    return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF), 255 - transparency);
}

// Each data set gets a line at the same index, which GetLine relies on. The layer owns both, and
// unique_ptr keeps their addresses fixed while the vectors grow, so the returned pointer and the
// one inside the line stay valid.
DataSet *PainterLayer::addDataSet(const Values &values, qint32 color, const QString &name)
{
    auto d = std::make_unique<PainterDataSet>();
    d->values = values;
    d->color = color == -1 ? m_owner->nextAutoColor() : color;
    d->name = name;
    dataSets.push_back(std::move(d));
    lines.push_back(std::make_unique<PainterLine>(dataSets.back().get()));
    return dataSets.back().get();
}

Line *PainterLayer::GetLine(int index)
{
    if (index < 0 || index >= int(lines.size()))
        throw ChartError(QStringLiteral("GetLine: the layer has no data set %1").arg(index));
    return lines[size_t(index)].get();
}

PainterChart::PainterChart(int width, int height, QString imageFolder)
    : m_width(width), m_height(height), m_imageFolder(std::move(imageFolder)), m_left(this, PainterAxis::Side::Left),
      m_right(this, PainterAxis::Side::Right), m_bottom(this, PainterAxis::Side::Bottom)
{
    if (width < 1 || height < 1 || width > 10000 || height > 10000)
        throw ChartError(QStringLiteral("XYChart: size %1 x %2 refused").arg(width).arg(height));
    // Default margins are 50 left and right, 20 above and 40 below: a 400 x 300 chart gets a 300 x
    // 240 plot. A tiny chart still gets one pixel each way.
    m_plot = QRect(50, 20, std::max(1, width - 100), std::max(1, height - 60));
}

// The plot area stays as it was; a caller that wants it to follow the new size must also call
// setPlotArea.
void PainterChart::setSize(int width, int height)
{
    if (width < 1 || height < 1 || width > 10000 || height > 10000)
        throw ChartError(QStringLiteral("setSize: size %1 x %2 refused").arg(width).arg(height));
    m_width = width;
    m_height = height;
}

void PainterChart::setBackground(qint32 color, qint32 edge, int raisedEffect)
{
    background = color;
    edgeColor = edge;
    raised = raisedEffect;
}

void PainterChart::setPlotArea(int x, int y, int width, int height, qint32 bg, qint32 altBg, qint32 edge,
                               qint32 hGridColor, qint32 vGridColor)
{
    if (width < 1 || height < 1)
        throw ChartError(QStringLiteral("setPlotArea: size %1 x %2 refused").arg(width).arg(height));
    m_plot = QRect(x, y, width, height);
    plotBackground = bg;
    plotAltBackground = altBg;
    plotEdge = edge;
    hGrid = hGridColor;
    vGrid = vGridColor;
}

Legend *PainterChart::addLegend(int x, int y, bool vertical, const QString &font, double size)
{
    // A second call destroys the earlier legend, so a pointer returned before must no longer be
    // used.
    m_legend = std::make_unique<PainterLegend>(this);
    m_legend->x = x;
    m_legend->y = y;
    m_legend->vertical = vertical;
    m_legend->style = {font, size};
    return m_legend.get();
}

void PainterChart::addText(int x, int y, const QString &text, const QString &font, double size)
{
    m_texts << ChartText{x, y, text, {font, size}};
}

Layer *PainterChart::newLayer(PainterLayer::Kind kind)
{
    m_layers.push_back(std::make_unique<PainterLayer>(kind, this));
    return m_layers.back().get();
}

Layer *PainterChart::addLineLayer()
{
    return newLayer(PainterLayer::Kind::Line);
}

Layer *PainterChart::addLineLayer2()
{
    return newLayer(PainterLayer::Kind::Line);
}

Layer *PainterChart::addarealayer()
{
    return newLayer(PainterLayer::Kind::Area);
}

void PainterChart::addInterLineLayer(Line *line1, Line *line2, qint32 color)
{
    // A null line fails the cast just as one of another type does. Only the data set pointers are
    // kept, and they are valid as long as the layers that own them.
    auto *a = dynamic_cast<PainterLine *>(line1);
    auto *b = dynamic_cast<PainterLine *>(line2);
    if (!a || !b)
        throw ChartError(QStringLiteral("addInterLineLayer: not a line of this chart"));
    m_interLines << InterLine{a->dataSet, b->dataSet, color};
}

qint32 PainterChart::nextAutoColor()
{
    constexpr int n = int(sizeof kAutoColors / sizeof kAutoColors[0]);
    // The counter belongs to the chart, so its layers share one sequence; the eleventh automatic
    // colour is the first again.
    return kAutoColors[m_autoColors++ % n];
}

namespace {

// The path when it names a file directly inside `folder` (both resolved
// through links), else empty.
QString confinedPath(const QString &path, const QString &folder)
{
    const QString root = QDir(folder).canonicalPath();
    const QFileInfo target(path);
    const QString dir = QDir(target.absolutePath()).canonicalPath();
    // An empty canonical path means the folder does not exist. Requiring equal directories refuses
    // subfolders too.
    if (root.isEmpty() || dir.isEmpty() || dir != root || target.fileName().isEmpty())
        return QString();
    // The directory test does not tell where the file itself points, so a link under that name is
    // refused.
    if (target.isSymLink())
        return QString();
    return QDir(root).filePath(target.fileName());
}

} // namespace

void PainterChart::makeChart(const QString &path)
{
    // Path and suffix are checked before rendering, so a refused call draws nothing and opens no
    // file.
    const QString target = confinedPath(path, m_imageFolder);
    if (target.isEmpty())
        throw ChartError(QStringLiteral("makeChart: %1 is not in the image folder %2").arg(path, m_imageFolder));
    const QString suffix = QFileInfo(target).suffix().toLower();
    if (suffix != QLatin1String("jpg") && suffix != QLatin1String("jpeg"))
        throw ChartError(QStringLiteral("makeChart: %1 is not a .jpg file").arg(path));

    const QImage image = render();
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw ChartError(QStringLiteral("makeChart: cannot write %1: %2").arg(target, file.errorString()));
    QImageWriter writer(&file, "jpg");
    writer.setQuality(90);
    if (!writer.write(image)) {
        // Keeps a partly written temporary file from replacing the previous image.
        file.cancelWriting();
        throw ChartError(QStringLiteral("makeChart: cannot encode %1: %2").arg(target, writer.errorString()));
    }
    if (!file.commit())
        throw ChartError(QStringLiteral("makeChart: cannot write %1: %2").arg(target, file.errorString()));
}

void PrepareDrawing()
{
    // Asking for the height makes Qt load the font; the value itself is not needed. Fonts require
    // an existing QGuiApplication.
    QFontMetrics(QFont(QStringLiteral("DejaVu Sans"))).height();
    // One pixel encoded into memory, under the format name makeChart uses, loads the same encoder
    // without writing a file.
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(Qt::white);
    QImageWriter(&sink, "jpg").write(dot);
}

// Throws ChartError, from the constructor, when a side is outside 1 to 10000. The chart holds its
// own folder string, so it may outlive this object.
std::unique_ptr<chart::XYChart> PainterChartApi::XYChart(int width, int height)
{
    return std::make_unique<PainterChart>(width, height, m_imageFolder);
}

} // namespace chart
