// vorlanta_imagegen OUTDIR: draws the images the service ships into OUTDIR
// (laid out as the root's HTML folder) and writes OUTDIR/images.qrc listing
// them, for the resource the host is built with. Exit 1 on any failure.

#include "platform/chart/gifwriter.h"
#include "tools/imagegen/iconset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorlanta_imagegen OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QByteArray qrc("<RCC>\n<qresource prefix=\"/vorlanta-html\">\n");
    try {
        for (const imagegen::IconSpec &icon : imagegen::statusIcons()) {
            const QString path = out.filePath(icon.path);
            if (!QDir().mkpath(QFileInfo(path).path()))
                throw platform::ImageError(QStringLiteral("cannot create the folder of ") + path);
            // A plain write: the build folder needs no flush to disk per file.
            const QByteArray gif = chart::encodeGif(icon.draw());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(gif) != gif.size())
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
