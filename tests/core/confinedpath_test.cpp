/*
 * Checks two input filters by lists of accepted and refused values. ConfinedPath turns a name into
 * a path below a folder, or gives an empty result when the name would leave it. IsValidDeviceCode
 * accepts one house code character followed by one to three digits.
 */
#include "core/confinedpath.h"
#include "core/devicecode.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ConfinedPath, RelativeInsideAbsoluteOutsideDotsAndLinks)
{
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/Data/CSV");
    QDir().mkpath(folder);
    EXPECT_EQ(ConfinedPath(folder, QStringLiteral("a.csv")), folder + QStringLiteral("/a.csv"));
    // A backslash counts as a separator, so the result has a subfolder.
    EXPECT_EQ(ConfinedPath(folder, QStringLiteral("sub\\b.csv")), folder + QStringLiteral("/sub/b.csv"));
    EXPECT_EQ(ConfinedPath(folder, folder + QStringLiteral("/c.csv")), folder + QStringLiteral("/c.csv"));
    // "a/../../x" enters a, returns to the folder and then climbs above it, so it is refused
    // although it starts inside.
    for (const char *bad : {"../../etc/passwd", "..", "a/../../x", "/etc/passwd", "", "  "})
        EXPECT_FALSE(ConfinedPath(folder, QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(ConfinedPath(folder, folder)); // the folder itself is no file
    // The link sits inside the folder but leads two levels up. As plain text "out/x.csv" looks
    // confined, so refusing it depends on resolving the link.
    ASSERT_TRUE(QFile::link(root.path(), folder + QStringLiteral("/out")));
    EXPECT_FALSE(ConfinedPath(folder, QStringLiteral("out/x.csv")));
    // A folder that does not exist yet still confines.
    EXPECT_EQ(ConfinedPath(root.path() + QStringLiteral("/New"), QStringLiteral("d.csv")),
              root.path() + QStringLiteral("/New/d.csv"));
}

TEST(DeviceCode, HouseCodeCharacterAndOneToThreeDigits)
{
    for (const char *good : {"R5", "A999", "[1", "~64", "r12", "'7"})
        EXPECT_TRUE(IsValidDeviceCode(QString::fromLatin1(good))) << good;
    for (const char *bad : {"", "R", "R5x", "R1000", "55", " 5", "\"5", ",5", "=5", ";5", "R 5", "R-1"})
        EXPECT_FALSE(IsValidDeviceCode(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(IsValidDeviceCode(QString(QChar(7)) + QStringLiteral("5")));
    for (const char c : QByteArrayLiteral("[\\]^_`{|}~!$()*-.:@")) {
        EXPECT_TRUE(IsHouseCodeCharacter(QLatin1Char(c))) << c;
    }
}

} // namespace
