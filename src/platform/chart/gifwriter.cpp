/*
 * Turns a QImage into GIF bytes in memory and, on request, saves them to disk. encodeGif has
 * reduce walk the pixels twice, first to choose the palette and then to give each pixel its index,
 * and after that drives giflib in the order the format demands: screen, transparency, image, rows,
 * close. giflib passes its output to appendBytes, which adds it to the byte array encodeGif owns.
 * The giflib objects sit in smart pointers, so a throw from fail frees them.
 */
#include "platform/chart/gifwriter.h"


#include <QHash>
#include <QSaveFile>
#include <gif_lib.h>
#include <memory>
#include <vector>

namespace chart {
namespace {

constexpr int kMaxColours = 256;
constexpr int kCubeRed = 6, kCubeGreen = 7, kCubeBlue = 6;

struct Indexed
{
    std::vector<GifColorType> palette;
    std::vector<GifPixelType> pixels;
    int transparent = NO_TRANSPARENT_COLOR;
};

GifColorType colourOf(QRgb rgb)
{
    return GifColorType{GifByteType(qRed(rgb)), GifByteType(qGreen(rgb)), GifByteType(qBlue(rgb))};
}

// Adding 127 before the division rounds to the nearest level: with 6 levels, 127 gives 762 / 255 =
// 2 and 128 gives 767 / 255 = 3.
int cubeLevel(int value, int levels) { return (value * (levels - 1) + 127) / 255; }
int cubeValue(int level, int levels) { return level * 255 / (levels - 1); }

// Nearest entry of the fixed cube; its palette holds the cube after the
// transparent entry (when there is one).
GifPixelType cubeIndex(QRgb rgb, int first)
{
    const int r = cubeLevel(qRed(rgb), kCubeRed), g = cubeLevel(qGreen(rgb), kCubeGreen),
              b = cubeLevel(qBlue(rgb), kCubeBlue);
    // Blue varies fastest, as in the loops of reduce that fill the palette. The highest index is 1
    // + (5 * 7 + 6) * 6 + 5 = 252, so it fits a byte.
    return GifPixelType(first + (r * kCubeGreen + g) * kCubeBlue + b);
}

Indexed reduce(const QImage &argb)
{
    Indexed out;
    bool anyTransparent = false;
    // The opaque colours seen so far, later mapped to their palette index. Collecting stops at 257
    // entries, enough to know that they do not fit.
    QHash<QRgb, int> exact;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) < 128)
                anyTransparent = true;
            else if (exact.size() <= kMaxColours)
                exact.insert(line[x] | 0xff000000u, 0);
        }
    }
    const int first = anyTransparent ? 1 : 0;
    // The transparent entry takes a place, so beside it only 255 exact colours fit.
    const bool fits = exact.size() + first <= kMaxColours;
    if (anyTransparent) {
        out.transparent = 0;
        out.palette.push_back(GifColorType{255, 255, 255});
    }
    if (fits) {
        for (auto it = exact.begin(); it != exact.end(); ++it) {
            it.value() = int(out.palette.size());
            out.palette.push_back(colourOf(it.key()));
        }
    } else {
        for (int r = 0; r < kCubeRed; ++r)
            for (int g = 0; g < kCubeGreen; ++g)
                for (int b = 0; b < kCubeBlue; ++b)
                    out.palette.push_back(GifColorType{GifByteType(cubeValue(r, kCubeRed)),
                                                       GifByteType(cubeValue(g, kCubeGreen)),
                                                       GifByteType(cubeValue(b, kCubeBlue))});
    }
    // giflib wants a power of two entries, at least 2.
    size_t size = 2;
    // Five entries become 8, and the 253 of a cube with transparency become 256; no pixel uses the
    // black ones added.
    while (size < out.palette.size())
        size *= 2;
    out.palette.resize(size, GifColorType{0, 0, 0});

    out.pixels.reserve(size_t(argb.width()) * size_t(argb.height()));
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = line[x];
            if (qAlpha(p) < 128)
                out.pixels.push_back(0);
            else
                out.pixels.push_back(fits ? GifPixelType(exact.value(p | 0xff000000u)) : cubeIndex(p, first));
        }
    }
    return out;
}

int appendBytes(GifFileType *gif, const GifByteType *data, int length)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
    return length;
}

[[noreturn]] void fail(const char *step, int code)
{
    throw platform::ImageError(QStringLiteral("GIF %1 failed: %2").arg(QLatin1String(step), QString::fromUtf8(GifErrorString(code))));
}

struct GifCloser
{
    void operator()(GifFileType *gif) const
    {
        int ignored = 0;
        EGifCloseFile(gif, &ignored);
    }
};

struct MapFree
{
    void operator()(ColorMapObject *map) const { GifFreeMapObject(map); }
};

} // namespace

QByteArray encodeGif(const QImage &image)
{
    if (image.isNull() || image.width() > 0xffff || image.height() > 0xffff)
        throw platform::ImageError(QStringLiteral("GIF: no image or an image too large"));
    // ARGB32 is not premultiplied, so reduce can read each scan line as QRgb with the true
    // colours.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    Indexed indexed = reduce(argb);
    std::unique_ptr<ColorMapObject, MapFree> map(GifMakeMapObject(int(indexed.palette.size()), indexed.palette.data()));
    if (!map)
        fail("colour map", E_GIF_ERR_NOT_ENOUGH_MEM);

    QByteArray bytes;
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&bytes, appendBytes, &error));
    if (!gif)
        fail("open", error);
    // Must come before the screen descriptor, since the version is written with it; the
    // transparency extension needs GIF89a.
    EGifSetGifVersion(gif.get(), true);
    if (EGifPutScreenDesc(gif.get(), argb.width(), argb.height(), 8, 0, map.get()) != GIF_OK)
        fail("screen", gif->Error);
    // A graphics control block applies to the image after it, so it goes before the image
    // descriptor.
    if (indexed.transparent != NO_TRANSPARENT_COLOR) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, indexed.transparent};
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&gcb, extension);
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, int(length), extension) != GIF_OK)
            fail("transparency", gif->Error);
    }
    if (EGifPutImageDesc(gif.get(), 0, 0, argb.width(), argb.height(), false, nullptr) != GIF_OK)
        fail("image", gif->Error);
    for (int y = 0; y < argb.height(); ++y)
        if (EGifPutLine(gif.get(), indexed.pixels.data() + size_t(y) * size_t(argb.width()), argb.width()) != GIF_OK)
            fail("line", gif->Error);
    // Closing writes the trailer and can fail, so it is done here with a check. Ownership is given
    // up first, or the deleter would close the handle again.
    GifFileType *open = gif.release();
    if (EGifCloseFile(open, &error) != GIF_OK)
        fail("close", error);
    return bytes;
}

void writeGif(const QImage &image, const QString &path)
{
    const QByteArray bytes = encodeGif(image);
    QSaveFile file(path);
    // Encoding is already done, so an encoding error leaves the old file alone. Only commit
    // replaces it, and a failed open or short write stops before that.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw platform::ImageError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace chart
