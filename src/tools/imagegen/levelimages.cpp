// The tiles of the mini-graph strips, the on/off strips and the time legend.
// Each is one flat colour: a strip sets every tile's width and height, so a
// few pixels are enough, and a flat tile stays flat when stretched.

#include "tools/imagegen/iconset.h"

#include <QColor>
#include <QImage>

namespace imagegen {
namespace {

constexpr int kTile = 8; // one JPEG block

QImage tile(const QColor &colour, int width = kTile, int height = kTile)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Cold to hot: the hue turns from blue (235 degrees) through cyan, green and
// yellow to red in equal steps, at one saturation and brightness so that no
// level stands out but by its heat.
QColor heat(int level)
{
    const qreal t = qreal(level) / kTopLevel;
    return QColor::fromHsvF(235.0 / 360.0 * (1.0 - t), 0.85, 0.92);
}

// The on-fraction as a blend from a dim slate (off the whole slice) to a
// bright green (on the whole slice); every channel grows with the fraction,
// so a busier slice is always the brighter one.
QColor onShare(int level)
{
    const QColor off(0x2a, 0x2f, 0x36), on(0x46, 0xe6, 0x64);
    const qreal t = qreal(level) / kTopLevel;
    auto mix = [t](int a, int b) { return int(a + (b - a) * t + 0.5); };
    return QColor(mix(off.red(), on.red()), mix(off.green(), on.green()), mix(off.blue(), on.blue()));
}

} // namespace

std::vector<IconSpec> levelImages()
{
    std::vector<IconSpec> set;
    const QString motion = QStringLiteral("motion/");
    for (int level = 0; level <= kTopLevel; level += kLevelStep) {
        const QString n = QString::number(level);
        set.push_back({motion + QStringLiteral("TEMP") + n + QStringLiteral(".JPG"), [level] { return tile(heat(level)); }});
        set.push_back({motion + QStringLiteral("MOTION") + n + QStringLiteral(".jpg"), [level] { return tile(onShare(level)); }});
    }
    set.push_back({motion + QStringLiteral("TEMPBLACK.JPG"), [] { return tile(Qt::black); }});
    // Ticks of the legend, as tall as its tick row.
    set.push_back({motion + QStringLiteral("BARWHITE.GIF"), [] { return tile(Qt::white, 1, 10); }});
    set.push_back({motion + QStringLiteral("BARBLACK.GIF"), [] { return tile(Qt::black, 1, 10); }});
    return set;
}

} // namespace imagegen
