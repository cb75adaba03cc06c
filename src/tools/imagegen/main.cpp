// vorlanta_imagegen OUTDIR [FILESDIR [GUIDE]]: draws the images the service
// ships into OUTDIR (laid out as the root's HTML folder), copies beside them
// the files kept as they are below FILESDIR (the style sheet, the header's
// clock script) at the same relative paths, prints the user guide GUIDE (one
// Markdown file) as the help document's PDF, and writes OUTDIR/images.qrc
// listing them all, for the resource the host is built with. Exit 1 on any
// failure.

#include "platform/chart/gifwriter.h"
#include "tools/imagegen/iconset.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPdfWriter>
#include <QTextDocument>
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

// JPEG and ICO through Qt's writers; GIF through giflib, as Qt writes no GIF.
QByteArray encoded(const imagegen::IconSpec &icon)
{
    const QString suffix = QFileInfo(icon.path).suffix().toLower();
    if (suffix == QLatin1String("gif"))
        return chart::encodeGif(withinPalette(icon.draw()));
    if (suffix != QLatin1String("jpg") && suffix != QLatin1String("ico"))
        throw platform::ImageError(QStringLiteral("no format for ") + icon.path);
    const bool ico = suffix == QLatin1String("ico");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, ico ? "ico" : "jpeg");
    if (!ico) {
        writer.setQuality(92);
        writer.setOptimizedWrite(true);
    }
    if (!writer.write(ico ? icon.draw().convertToFormat(QImage::Format_ARGB32)
                          : icon.draw().convertToFormat(QImage::Format_RGB32)))
        throw platform::ImageError(icon.path + QStringLiteral(": ") + writer.errorString());
    return bytes;
}

// The web server and the installer find files in any letter case, so two
// names differing only in case would shadow each other.
class Listing
{
public:
    explicit Listing(const QDir &out) : m_out(out) {}
    // Writes bytes to the relative path and lists it.
    void add(const QString &path, const QByteArray &bytes)
    {
        if (m_seen.contains(path.toLower()))
            throw platform::ImageError(QStringLiteral("listed twice: ") + path);
        m_seen.insert(path.toLower());
        const QString target = m_out.filePath(path);
        if (!QDir().mkpath(QFileInfo(target).path()))
            throw platform::ImageError(QStringLiteral("cannot create the folder of ") + target);
        // A plain write: the build folder needs no flush to disk per file.
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw platform::ImageError(QStringLiteral("cannot write ") + target);
        m_qrc += "<file>" + path.toUtf8() + "</file>\n";
    }
    QByteArray qrc() const { return "<RCC>\n<qresource prefix=\"/vorlanta-html\">\n" + m_qrc + "</qresource>\n</RCC>\n"; }

private:
    QDir m_out;
    QSet<QString> m_seen;
    QByteArray m_qrc;
};

// Every file below from, by its path relative to from ("/" separated).
void addFilesBelow(const QDir &from, Listing &listing)
{
    if (!from.exists())
        throw platform::ImageError(QStringLiteral("no folder ") + from.path());
    QStringList paths;
    QDirIterator it(from.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << from.relativeFilePath(it.next());
    paths.sort(); // the same resource from the same sources
    for (const QString &path : paths) {
        QFile file(from.filePath(path));
        if (!file.open(QIODevice::ReadOnly))
            throw platform::ImageError(QStringLiteral("cannot read ") + file.fileName());
        listing.add(path, file.readAll());
    }
}

// The user guide as an A4 PDF: Markdown read by QTextDocument, printed by
// QPdfWriter (the help document the pages and the menu open).
QByteArray guidePdf(const QString &markdownPath)
{
    QFile file(markdownPath);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::ImageError(QStringLiteral("cannot read ") + markdownPath);
    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    doc.setMarkdown(QString::fromUtf8(file.readAll()));
    if (doc.isEmpty())
        throw platform::ImageError(markdownPath + QStringLiteral(" is empty"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    pdf.setTitle(QStringLiteral("Vorlanta user guide"));
    pdf.setCreator(QStringLiteral("Vorlanta"));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
    doc.print(&pdf);
    return bytes;
}

const QString kGuidePath = QStringLiteral("Help/Vorlanta/Vorlanta_Readme.pdf");

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: vorlanta_imagegen OUTDIR [FILESDIR [GUIDE]]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    Listing listing(out);
    try {
        for (const imagegen::IconSpec &icon : imagegen::shippedImages())
            listing.add(icon.path, encoded(icon));
        if (argc >= 3)
            addFilesBelow(QDir(QString::fromLocal8Bit(argv[2])), listing);
        if (argc == 4)
            listing.add(kGuidePath, guidePdf(QString::fromLocal8Bit(argv[3])));
    } catch (const platform::ImageError &e) {
        std::fprintf(stderr, "vorlanta_imagegen: %s\n", e.what());
        return 1;
    }
    const QByteArray qrc = listing.qrc();
    QFile file(out.filePath(QStringLiteral("images.qrc")));
    if (!file.open(QIODevice::WriteOnly) || file.write(qrc) != qrc.size()) {
        std::fprintf(stderr, "vorlanta_imagegen: cannot write %s\n", qPrintable(file.fileName()));
        return 1;
    }
    return 0;
}
