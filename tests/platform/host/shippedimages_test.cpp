// The built-in image set: what the status strings name is there, it is
// copied where missing, and a user's own file is never replaced.
#include "hosttestutil.h"
#include "platform/host/shippedimages.h"
#include "platform/host/staticfiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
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
};

class ShippedImagesTest : public ::testing::Test
{
protected:
    QString html() const { return m_dir.filePath("HTML"); }
    QTemporaryDir m_dir;
};

TEST_F(ShippedImagesTest, EveryNamedImageIsInstalledAsAGif)
{
    const host::ImageInstall result = installShippedImages(html());
    EXPECT_TRUE(result.failures.isEmpty()) << result.failures.join('\n').toStdString();
    EXPECT_EQ(result.copied, host::shippedImagePaths().size());
    for (const char *name : kNamed) {
        const QString path = QDir(html()).filePath(name);
        const QImage image(path, "GIF");
        EXPECT_FALSE(image.isNull()) << name;
        EXPECT_GT(image.width(), 0) << name;
        EXPECT_TRUE(QFileInfo(path).permissions().testFlag(QFile::WriteOwner)) << name;
    }
    EXPECT_EQ(installShippedImages(html()).copied, 0); // a second start copies nothing
}

TEST_F(ShippedImagesTest, UsersFilesAndFoldersAreKeptInTheirSpelling)
{
    ASSERT_TRUE(QDir().mkpath(html() + "/Images/Sensors"));
    writeFile(html() + "/Images/Sensors/on.GIF", "mine");
    writeFile(html() + "/images-note.txt", "x");
    const host::ImageInstall result = installShippedImages(html());
    EXPECT_TRUE(result.failures.isEmpty());
    EXPECT_EQ(result.copied, host::shippedImagePaths().size() - 1);
    EXPECT_EQ(readFile(html() + "/Images/Sensors/on.GIF"), "mine");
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
    EXPECT_EQ(result.copied, 1); // on.gif beside it still arrives
    EXPECT_TRUE(QFileInfo::exists(html() + "/on.gif"));
}

} // namespace
