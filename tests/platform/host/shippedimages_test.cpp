// The built-in image set: what the status strings and pages name is there
// in its exact spelling and format, the level tiles grade as the strips
// read them, it is copied where missing, and a user's own file is never
// replaced.
#include "hosttestutil.h"
#include "platform/host/shippedimages.h"
#include "platform/host/staticfiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using host::installShippedImages;
using hosttest::readFile;
using hosttest::writeFile;

namespace {

// Names the status strings and page headers build, one of each kind.
const char *const kNamed[] = {
    "images/temperatures/72.gif", "images/temperatures/_4.gif", "images/temperatures/_59.gif",
    "images/temperatures/200.gif", "images/temperatures/0.gif", "images/temperatures/hot.gif",
    "images/temperatures/cold.gif", "images/thermostats/72.gif", "images/thermostats/_5.gif",
    "images/sensors/NNE.gif", "images/sensors/N.gif", "images/sensors/WSW.gif", "images/sensors/270.gif",
    "images/sensors/0.gif", "images/sensors/359.gif", "images/sensors/WindSpeed.gif", "images/sensors/rain.gif",
    "images/sensors/humidity.gif", "images/sensors/rising.gif", "images/sensors/steady.gif",
    "images/sensors/falling.gif", "images/sensors/ON.gif", "images/sensors/OFF.gif", "images/sensors/voltage.gif",
    "images/sensors/Water.gif", "images/sensors/Lightning.gif", "images/sensors/ControlOn.gif",
    "images/sensors/ControlOff.gif", "images/sensors/ControlInactive.gif", "images/sensors/blank1.gif",
    "images/sensors/blank3.gif", "images/blank.gif", "images/weather/32.gif", "images/weather/20.gif",
    "images/clockW.gif", "images/cancel.gif", "on.gif",
    "images/weather/current_cond.gif", "images/weather/local_cond.gif", "images/weather/fore.gif",
    "images/weather/ArrowUp.gif", "images/weather/ArrowDown.gif", "motion/TEMPBLACK.JPG",
    "motion/BARWHITE.GIF", "motion/BARBLACK.GIF",
    // The page header's logo bar.
    "clock.gif", "sunrise.gif", "sunset.gif", "kesmall.jpg",
};

constexpr int kLevels = 17; // 0, 16, ..., 256

QString level(const char *prefix, int k, const char *extension)
{
    return QStringLiteral("motion/%1%2.%3").arg(QLatin1String(prefix)).arg(16 * k).arg(QLatin1String(extension));
}

// Every name the pages build: the fixed ones, the strip levels (the colour
// scale in upper-case JPG, the on/off shades in lower case, as the pages
// spell them) and the weather icons of both forecast layouts.
QStringList pageNames()
{
    QStringList names;
    for (const char *name : kNamed)
        names << QString::fromLatin1(name);
    for (int k = 0; k < kLevels; ++k)
        names << level("TEMP", k, "JPG") << level("MOTION", k, "jpg");
    for (int code = 0; code < 48; ++code)
        names << QStringLiteral("images/weather/%1.gif").arg(code) << QStringLiteral("images/weather/%1_w.gif").arg(code);
    return names;
}

class ShippedImagesTest : public ::testing::Test
{
protected:
    QString html() const { return m_dir.filePath("HTML"); }
    QTemporaryDir m_dir;
};

TEST_F(ShippedImagesTest, EveryNamedImageIsInstalledInItsSpellingAndFormat)
{
    const host::ImageInstall result = installShippedImages(html());
    EXPECT_TRUE(result.failures.isEmpty()) << result.failures.join('\n').toStdString();
    EXPECT_EQ(result.copied, host::shippedImagePaths().size());
    const QStringList shipped = host::shippedImagePaths();
    for (const QString &name : pageNames()) {
        EXPECT_TRUE(shipped.contains(name)) << name.toStdString(); // exact case
        const QString path = QDir(html()).filePath(name);
        const QByteArray expected = name.endsWith(QLatin1String("gif"), Qt::CaseInsensitive) ? "gif" : "jpeg";
        EXPECT_EQ(QImageReader::imageFormat(path), expected) << name.toStdString(); // by content
        QImageReader reader(path);
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << name.toStdString() << ": " << reader.errorString().toStdString();
        EXPECT_TRUE(QFileInfo(path).permissions().testFlag(QFile::WriteOwner)) << name.toStdString();
    }
    EXPECT_EQ(installShippedImages(html()).copied, 0); // a second start copies nothing
}

// The colour of a flat tile, read back as a page would show it.
QColor tileColour(const QString &path)
{
    const QImage image(path);
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST_F(ShippedImagesTest, LevelTilesGrowInIntensity)
{
    ASSERT_TRUE(installShippedImages(html()).failures.isEmpty());
    const QDir dir(html());
    struct Scale
    {
        const char *prefix, *extension;
        std::function<qreal(const QColor &)> intensity; // must grow strictly with the level
    };
    const Scale scales[] = {
        // Cold to hot: the hue turns from blue towards red.
        {"TEMP", "JPG", [](const QColor &c) { return -c.hsvHueF(); }},
        // The on-fraction: brighter the longer the switch was on.
        {"MOTION", "jpg", [](const QColor &c) { return c.lightnessF(); }},
    };
    for (const Scale &scale : scales) {
        QColor previous;
        for (int k = 0; k < kLevels; ++k) {
            const QString name = level(scale.prefix, k, scale.extension);
            const QColor c = tileColour(dir.filePath(name));
            ASSERT_TRUE(c.isValid()) << name.toStdString();
            if (k > 0) {
                EXPECT_GT(scale.intensity(c), scale.intensity(previous) + 0.01) << name.toStdString();
            }
            previous = c;
        }
    }
    const QColor cold = tileColour(dir.filePath(level("TEMP", 0, "JPG")));
    const QColor hot = tileColour(dir.filePath(level("TEMP", 16, "JPG")));
    EXPECT_GT(cold.blue(), cold.red() + 100);
    EXPECT_GT(hot.red(), hot.blue() + 100);
    // No data reads darker than any level of the scale.
    const QColor gap = tileColour(dir.filePath("motion/TEMPBLACK.JPG"));
    EXPECT_LT(gap.valueF(), 0.1);
    EXPECT_LT(gap.valueF(), cold.valueF() - 0.5);

    // The legend's ticks: one pixel wide, white and black.
    const QImage white(dir.filePath("motion/BARWHITE.GIF")), black(dir.filePath("motion/BARBLACK.GIF"));
    EXPECT_EQ(white.width(), 1);
    EXPECT_EQ(black.width(), 1);
    EXPECT_EQ(white.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(black.pixelColor(0, 0), QColor(Qt::black));
}

TEST_F(ShippedImagesTest, WeatherIconsDifferByCodeAndLayout)
{
    ASSERT_TRUE(installShippedImages(html()).failures.isEmpty());
    const QDir dir(html());
    // Sunny, clear night, cloudy, snow and thunderstorms must not be mistaken
    // for one another, and the older layout's icon is not the same file.
    QSet<QByteArray> seen;
    for (const int code : {32, 31, 26, 16, 4}) {
        const QByteArray plain = readFile(dir.filePath(QStringLiteral("images/weather/%1.gif").arg(code)));
        const QByteArray older = readFile(dir.filePath(QStringLiteral("images/weather/%1_w.gif").arg(code)));
        EXPECT_NE(plain, older) << code;
        EXPECT_FALSE(seen.contains(plain)) << code;
        seen.insert(plain);
        EXPECT_EQ(QImage::fromData(plain).size(), QImage::fromData(older).size()) << code;
    }
}

TEST_F(ShippedImagesTest, UsersFilesAndFoldersAreKeptInTheirSpelling)
{
    ASSERT_TRUE(QDir().mkpath(html() + "/Images/Sensors"));
    writeFile(html() + "/Images/Sensors/on.GIF", "mine");
    writeFile(html() + "/images-note.txt", "x");
    ASSERT_TRUE(QDir().mkpath(html() + "/Motion"));
    writeFile(html() + "/Motion/temp128.jpg", "my colour");
    const host::ImageInstall result = installShippedImages(html());
    EXPECT_TRUE(result.failures.isEmpty());
    EXPECT_EQ(result.copied, host::shippedImagePaths().size() - 2);
    EXPECT_EQ(readFile(html() + "/Images/Sensors/on.GIF"), "mine");
    EXPECT_EQ(readFile(html() + "/Motion/temp128.jpg"), "my colour");
    EXPECT_FALSE(QFileInfo::exists(html() + "/motion"));
    EXPECT_TRUE(QFileInfo::exists(html() + "/Motion/TEMP144.JPG"));
    EXPECT_FALSE(QFileInfo::exists(html() + "/images")); // the user's folder is reused
    EXPECT_TRUE(QFileInfo::exists(html() + "/Images/Sensors/OFF.gif"));
    EXPECT_TRUE(QFileInfo::exists(html() + "/Images/temperatures/72.gif"));
}

TEST_F(ShippedImagesTest, AFolderThatCannotBeMadeIsReportedPerFile)
{
    ASSERT_TRUE(QDir().mkpath(html()));
    writeFile(html() + "/images", "a file where the folder should be");
    const host::ImageInstall result = installShippedImages(html());
    EXPECT_FALSE(result.failures.isEmpty());
    // What lies beside it still arrives: on.gif and the motion folder.
    const QStringList shipped = host::shippedImagePaths();
    const auto outside = std::count_if(shipped.begin(), shipped.end(), [](const QString &p) { return !p.startsWith("images/"); });
    EXPECT_EQ(result.copied, outside);
    EXPECT_EQ(result.failures.size(), shipped.size() - outside);
    EXPECT_TRUE(QFileInfo::exists(html() + "/on.gif"));
    EXPECT_TRUE(QFileInfo::exists(html() + "/motion/MOTION0.jpg"));
}

// The text files the pages take from HTML: the style sheet every page's
// header links, and the logo bar's time cell, whose text the header puts
// into the page as it is (read as single bytes, up to 32,767 of them).
struct TextFile
{
    const char *path;        // as shipped
    const char *requested;   // as a page asks for it
    const char *contentType;
    QList<const char *> holds;
};

const TextFile kTextFiles[] = {
    {"StyleNoBody.css", "/StyleNoBody.css", "text/css; charset=utf-8", {"body {", ".tablecelloff {", "a:link"}},
    // The header's text form spells the sheet in lower case.
    {"StyleNoBody.css", "/styleNoBody.css", "text/css; charset=utf-8", {}},
    {"javascript/clock.js", "/javascript/clock.js", "text/javascript; charset=utf-8",
     {"class=\"logoclock\"", "<script type=\"text/javascript\">", "setTimeout", "</script>"}},
};

TEST_F(ShippedImagesTest, TextFilesAreInstalledAsShippedAndServed)
{
    ASSERT_TRUE(installShippedImages(html()).failures.isEmpty());
    for (const TextFile &f : kTextFiles) {
        SCOPED_TRACE(f.requested);
        const QString path = QDir(html()).filePath(QLatin1String(f.path));
        EXPECT_TRUE(host::shippedImagePaths().contains(QLatin1String(f.path))); // exact case
        const QByteArray bytes = readFile(path);
        EXPECT_EQ(bytes, readFile(QStringLiteral(":/vorlanta-html/") + QLatin1String(f.path)));
        ASSERT_FALSE(bytes.trimmed().isEmpty());
        EXPECT_LT(bytes.size(), 32768);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char c) { return c > 0; })) << "ASCII only";
        for (const char *piece : f.holds)
            EXPECT_TRUE(bytes.contains(piece)) << piece;
        EXPECT_TRUE(QFileInfo(path).permissions().testFlag(QFile::WriteOwner));
        const auto served = host::resolveStaticFile(html(), QLatin1String(f.requested));
        ASSERT_TRUE(served.has_value());
        EXPECT_EQ(QFileInfo(served->filePath).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
        EXPECT_EQ(served->contentType, QByteArray(f.contentType));
    }
    // The sheet leaves the page background to the settings.
    const QByteArray sheet = readFile(html() + "/StyleNoBody.css");
    const qsizetype body = sheet.indexOf("body {");
    EXPECT_FALSE(sheet.mid(body, sheet.indexOf('}', body) - body).contains("background"));
}

// A user's own file, in whatever spelling, stays as it is; only what is
// missing is copied.
TEST_F(ShippedImagesTest, UsersTextFilesStay)
{
    const struct
    {
        const char *own;      // the user's file below HTML
        QByteArray bytes;
        const char *shipped;  // the file it stands for
        const char *missing;  // the other one, which is copied
    } cases[] = {
        {"StyleNoBody.css", "body { color: navy; }", "StyleNoBody.css", "javascript/clock.js"},
        {"stylenobody.CSS", "", "StyleNoBody.css", "javascript/clock.js"},
        {"javascript/clock.js", "<b>my clock</b>", "javascript/clock.js", "StyleNoBody.css"},
        {"JavaScript/Clock.JS", "   ", "javascript/clock.js", "StyleNoBody.css"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.own);
        QTemporaryDir dir;
        const QString root = dir.filePath("HTML");
        const QString own = root + "/" + QLatin1String(c.own);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(own).path()));
        writeFile(own, c.bytes);
        const host::ImageInstall result = installShippedImages(root);
        EXPECT_TRUE(result.failures.isEmpty()) << result.failures.join('\n').toStdString();
        EXPECT_EQ(result.copied, host::shippedImagePaths().size() - 1);
        EXPECT_EQ(readFile(own), c.bytes);
        EXPECT_EQ(host::findEntryIgnoringCase(QFileInfo(own).path(), QFileInfo(QLatin1String(c.shipped)).fileName()),
                  QFileInfo(own).fileName()); // no second spelling beside it
        const QString missing = root + "/" + QLatin1String(c.missing);
        EXPECT_EQ(readFile(missing), readFile(QStringLiteral(":/vorlanta-html/") + QLatin1String(c.missing)));
        // The user's script folder is reused, not doubled in another spelling.
        EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).filter("javascript", Qt::CaseInsensitive).size(), 1);
    }
}

} // namespace
