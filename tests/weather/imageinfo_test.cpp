/*
 * Builds small image headers byte by byte, writes them to disk and checks the type, size and depth
 * that ImageInfo reads back. The builders write header fields without pixel data, so a case can
 * claim any size cheaply. A table of cases runs through one parameterised test; two further tests
 * cover a path with no file and a file that may not be opened.
 */
#include "weather/imageinfo.h"

#include "fetchfixture.h"

#include <QFile>
#include <vector>

namespace {

QByteArray png(quint32 width, quint32 height, quint8 bitDepth, quint8 colourType)
{
    // The explicit length of 16 keeps the embedded zero bytes: signature (8), chunk length (4),
    // "IHDR" (4). The width then starts at offset 16, most significant byte first.
    QByteArray b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (quint32 v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            b += char((v >> shift) & 0xFF);
    b += char(bitDepth);
    b += char(colourType);
    b += QByteArray(7, '\0');
    return b;
}

// Sizes are little-endian here, the reverse of PNG. The low three bits of flags give the depth
// less one: 0x81 holds 1, so 2 bits, and 0xF7 holds 7, so 8 bits.
QByteArray gif(quint16 width, quint16 height, quint8 flags)
{
    QByteArray b("GIF89a");
    b += char(width & 0xFF);
    b += char(width >> 8);
    b += char(height & 0xFF);
    b += char(height >> 8);
    b += char(flags);
    b += QByteArray(3, '\0');
    return b;
}

QByteArray bmp(quint16 width, quint16 height, quint8 bits)
{
    // A 14-byte file header and a 40-byte info header. Width and height are four-byte fields; the
    // two upper bytes of each stay zero.
    QByteArray b(54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    b[18] = char(width & 0xFF);
    b[19] = char(width >> 8);
    b[22] = char(height & 0xFF);
    b[23] = char(height >> 8);
    b[28] = char(bits);
    return b;
}

QByteArray segment(quint8 marker, const QByteArray &payload)
{
    // The length counts its own two bytes but not the marker, and has to fit 16 bits, so a payload
    // may have at most 65533 bytes.
    const int length = payload.size() + 2;
    return QByteArray("\xFF", 1) + char(marker) + char(length >> 8) + char(length & 0xFF) + payload;
}

// SOI, APP0, DQT, DHT, then the frame (height, width, components).
QByteArray jpeg(quint8 frameMarker, quint16 width, quint16 height, quint8 components, int padding = 0)
{
    QByteArray b("\xFF\xD8", 2);
    b += segment(0xE0, QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
    b += segment(0xDB, QByteArray(65, '\x10'));
    b += segment(0xC4, QByteArray(30, '\x01'));
    while (padding > 0) { // comment segments to push the frame back
        // A padding of 70000 exceeds one segment, so it is split into 60000 and 10000.
        const int n = qMin(padding, 60000);
        b += segment(0xFE, QByteArray(n, 'c'));
        padding -= n;
    }
    QByteArray frame;
    frame += char(8);
    frame += char(height >> 8);
    frame += char(height & 0xFF);
    frame += char(width >> 8);
    frame += char(width & 0xFF);
    frame += char(components);
    frame += QByteArray(3 * components, '\x11');
    b += segment(frameMarker, frame);
    return b;
}

struct Case
{
    const char *name;
    QByteArray bytes;
    // The type is 1 for GIF, 2 for JPEG, 3 for PNG, 4 for BMP, and 0 with zero sizes when no
    // header was accepted.
    qint32 type, width, height, depth;
};

class ImageInfoTest : public FetchFixture, public ::testing::WithParamInterface<Case>
{
};

TEST_P(ImageInfoTest, ReadsTheHeader)
{
    const Case &c = GetParam();
    // The neutral extension leaves the bytes alone to tell the format.
    const QString path = appFile(QStringLiteral("image.bin"));
    write(path, c.bytes);
    ImageInfo info(ctx);
    info.ReadImageInfo(path);
    EXPECT_EQ(info.ImageType(), c.type);
    EXPECT_EQ(info.Width(), c.width);
    EXPECT_EQ(info.Height(), c.height);
    EXPECT_EQ(int(info.Depth()), c.depth);
    EXPECT_TRUE(host.log.empty());
}

// Depth is in bits per pixel: RGBA at 8 bits gives 4 * 8 = 32. The width of 70000 is expected as
// its low 16 bits, 4464. Case names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Formats, ImageInfoTest,
    ::testing::Values(Case{"Gif", gif(245, 166, 0xF7), 1, 245, 166, 8},
                      Case{"GifFourColours", gif(10, 20, 0x81), 1, 10, 20, 2},
                      Case{"PngRgba", png(600, 400, 8, 6), 3, 600, 400, 32},
                      Case{"PngRgb16", png(12, 34, 16, 2), 3, 12, 34, 48},
                      Case{"PngPalette", png(12, 34, 4, 3), 3, 12, 34, 8},
                      Case{"PngInvalidColourType", png(12, 34, 8, 5), 0, 0, 0, 0},
                      Case{"PngWiderThan16Bits", png(70000, 2, 8, 0), 3, 70000 & 0xFFFF, 2, 8},
                      Case{"Bmp24", bmp(640, 480, 24), 4, 640, 480, 24},
                      Case{"JpegBaseline", jpeg(0xC0, 720, 486, 3), 2, 720, 486, 24},
                      Case{"JpegProgressive", jpeg(0xC2, 100, 50, 1), 2, 100, 50, 8},
                      Case{"JpegFrameBeyondWindow", jpeg(0xC0, 720, 486, 3, 70000), 0, 0, 0, 0},
                      Case{"Empty", QByteArray(), 0, 0, 0, 0},
                      Case{"Text", QByteArray("just some text"), 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST_F(FetchFixture, ImageInfoOfAMissingFileIsZeroWithoutALogLine)
{
    // One object reads both files: the good one first, so that the zeros afterwards prove the old
    // values were cleared.
    ImageInfo info(ctx);
    write(appFile(QStringLiteral("a.gif")), gif(5, 6, 0));
    info.ReadImageInfo(appFile(QStringLiteral("a.gif")));
    ASSERT_EQ(info.ImageType(), 1);
    info.ReadImageInfo(appFile(QStringLiteral("gone.gif")));
    EXPECT_EQ(info.ImageType(), 0);
    EXPECT_EQ(info.Width(), 0);
    EXPECT_EQ(info.Height(), 0);
    EXPECT_TRUE(host.log.empty());
}

TEST_F(FetchFixture, ImageInfoOfAnUnreadableFileIsLogged)
{
    const QString path = appFile(QStringLiteral("locked.gif"));
    write(path, gif(5, 6, 0));
    QFile::setPermissions(path, QFileDevice::Permissions());
    QFile probe(path);
    // Some accounts, such as root, can read a file without any permission bits; the failure cannot
    // be provoked there.
    if (probe.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "running with rights that read any file";
    ImageInfo info(ctx);
    info.ReadImageInfo(path);
    EXPECT_EQ(info.ImageType(), 0);
    EXPECT_TRUE(host.logged(QStringLiteral("ReadImageInfo file ") + path + u':'));
}

} // namespace
