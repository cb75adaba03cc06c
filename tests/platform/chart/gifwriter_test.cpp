// GIF output: exact colours when they fit, a close cube colour when they do
// not, transparency, and typed failures.
#include "platform/chart/gifwriter.h"

#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using chart::encodeGif;

namespace {

// Encodes small images as GIF, reads them back through Qt's GIF reader and compares pixels, so the
// writer is judged by what another decoder sees. The conversion to ARGB32 here makes alpha
// readable even when the source image had no alpha channel.
QImage decoded(const QByteArray &gif)
{
    QImage image;
    EXPECT_TRUE(image.loadFromData(gif, "GIF"));
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(GifWriter, FewColoursAndTransparencyRoundTripExactly)
{
    QImage image(5, 3, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setPixel(0, 0, qRgb(0x12, 0x34, 0x56));
    image.setPixel(4, 2, qRgb(255, 255, 255)); // same colour as the transparent entry's
    image.setPixel(2, 1, qRgba(200, 0, 0, 200)); // mostly opaque: kept opaque
    image.setPixel(3, 1, qRgba(0, 200, 0, 60));  // mostly clear: transparent
    const QByteArray gif = encodeGif(image);
    ASSERT_TRUE(gif.startsWith("GIF89a"));
    const QImage back = decoded(gif);
    ASSERT_EQ(back.size(), image.size());
    EXPECT_EQ(back.pixel(0, 0), qRgb(0x12, 0x34, 0x56));
    EXPECT_EQ(back.pixel(4, 2), qRgb(255, 255, 255));
    EXPECT_EQ(qAlpha(back.pixel(1, 0)), 0);
    EXPECT_EQ(qAlpha(back.pixel(3, 1)), 0);
    // Alpha comes back as 0 or 255: 200 became opaque and 60 clear, so the cut lies somewhere
    // between the two.
    EXPECT_EQ(qAlpha(back.pixel(2, 1)), 255);
}

TEST(GifWriter, ManyColoursMapToTheNearestCubeColour)
{
    QImage image(64, 64, QImage::Format_RGB32);
    // Each of the 4096 pixels gets its own colour, as the pair x * 4, y * 4 never repeats, and a
    // GIF colour table holds 256 at most. The largest channel value is 252, so none overflows.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 4, (x + y) * 2));
    const QImage back = decoded(encodeGif(image));
    ASSERT_EQ(back.size(), image.size());
    for (int y = 0; y < 64; y += 7)
        for (int x = 0; x < 64; x += 5) {
            const QRgb a = image.pixel(x, y), b = back.pixel(x, y);
            EXPECT_LE(std::abs(qRed(a) - qRed(b)), 26) << x << "," << y;
            EXPECT_LE(std::abs(qGreen(a) - qGreen(b)), 22) << x << "," << y;
            EXPECT_LE(std::abs(qBlue(a) - qBlue(b)), 26) << x << "," << y;
            EXPECT_EQ(qAlpha(b), 255);
        }
}

TEST(GifWriter, FailuresAreTyped)
{
    EXPECT_THROW(encodeGif(QImage()), platform::ImageError);
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QTemporaryDir dir;
    // The missing folders are not created. The same image is then written to a folder that exists,
    // which pins the refusal on the path.
    EXPECT_THROW(chart::writeGif(image, dir.filePath("missing/folder/x.gif")), platform::ImageError);
    chart::writeGif(image, dir.filePath("x.gif"));
    EXPECT_EQ(QImage(dir.filePath("x.gif")).pixel(1, 1), qRgb(255, 0, 0));
}

} // namespace
