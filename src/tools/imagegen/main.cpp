// vorlanta_imagegen OUTDIR: draws the images the service ships into OUTDIR
// (laid out as the root's HTML folder) and writes OUTDIR/images.qrc listing
// them, for the resource the host is built with. Exit 1 on any failure.

#include "platform/chart/gifwriter.h"
#include "tools/imagegen/iconset.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSet>
#include <algorithm>
#include <cstdio>

namespace {

int opaqueColours(const QImage &argb, int cap)
{
    QSet<QRgb> colours;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width() && colours.size() <= cap; ++x)
            if (qAlpha(line[x]) >= 128)
                colours.insert(line[x] | 0xff000000u);
    }
    return int(colours.size());
}

// An antialiased icon can have more colours than a GIF palette holds, and
// the encoder's fallback cube would tint its greys. Rounding every channel
// to a coarser step, only as far as needed, keeps each hue instead.
QImage withinPalette(const QImage &image)
{
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int fits = 255; // one entry is kept for transparency
    for (int step = 2; step <= 64 && opaqueColours(argb, fits) > fits; step *= 2) {
        argb = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(argb.scanLine(y));
            for (int x = 0; x < argb.width(); ++x) {
                auto round = [step](int v) { return std::min(255, (v + step / 2) / step * step); };
                const QRgb p = line[x];
                line[x] = qRgba(round(qRed(p)), round(qGreen(p)), round(qBlue(p)), qAlpha(p));
            }
        }
    }
    return argb;
}

// JPEG through Qt's writer; GIF through giflib, as Qt writes no GIF.
QByteArray encoded(const imagegen::IconSpec &icon)
{
    const QString suffix = QFileInfo(icon.path).suffix().toLower();
    if (suffix == QLatin1String("gif"))
        return chart::encodeGif(withinPalette(icon.draw()));
    if (suffix != QLatin1String("jpg"))
        throw platform::ImageError(QStringLiteral("no format for ") + icon.path);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    writer.setOptimizedWrite(true);
    if (!writer.write(icon.draw().convertToFormat(QImage::Format_RGB32)))
        throw platform::ImageError(icon.path + QStringLiteral(": ") + writer.errorString());
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorlanta_imagegen OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QByteArray qrc("<RCC>\n<qresource prefix=\"/vorlanta-html\">\n");
    // The web server and the installer find files in any letter case, so
    // two names differing only in case would shadow each other.
    QSet<QString> seen;
    try {
        for (const imagegen::IconSpec &icon : imagegen::shippedImages()) {
            if (seen.contains(icon.path.toLower()))
                throw platform::ImageError(QStringLiteral("listed twice: ") + icon.path);
            seen.insert(icon.path.toLower());
            const QString path = out.filePath(icon.path);
            if (!QDir().mkpath(QFileInfo(path).path()))
                throw platform::ImageError(QStringLiteral("cannot create the folder of ") + path);
            // A plain write: the build folder needs no flush to disk per file.
            const QByteArray bytes = encoded(icon);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                throw platform::ImageError(QStringLiteral("cannot write ") + path);
            qrc += "<file>" + icon.path.toUtf8() + "</file>\n";
        }
    } catch (const platform::ImageError &e) {
        std::fprintf(stderr, "vorlanta_imagegen: %s\n", e.what());
        return 1;
    }
    qrc += "</qresource>\n</RCC>\n";
    QFile file(out.filePath(QStringLiteral("images.qrc")));
    if (!file.open(QIODevice::WriteOnly) || file.write(qrc) != qrc.size()) {
        std::fprintf(stderr, "vorlanta_imagegen: cannot write %s\n", qPrintable(file.fileName()));
        return 1;
    }
    return 0;
}
