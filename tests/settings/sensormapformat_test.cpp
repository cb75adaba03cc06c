/*
 * Checks the text forms in which the sensor map is stored: cutting a section's raw text into
 * items, turning a [Devices] value into fields, and writing entries back. The parsing tests work
 * on plain strings, while the writing test goes through a FakeHost to see what lands in the INI
 * file and what is read back.
 */
#include "settings/sensormapformat.h"
#include "support/fakehost.h"
#include "support/qtprint.h"

#include <gtest/gtest.h>

using namespace sensormap;

TEST(SensorMapFormat, SectionItemsSplitAtTheFirstAndSecondEquals)
{
    // Items are separated by NUL characters. The one without an equals sign is dropped, leaving
    // four of five, while an empty key or value is kept.
    const QString text = QStringList{"a=b", "k=v=w", "noequals", "e=", "=x"}.join(QChar(0));
    const QList<IniItem> items = splitSection(text);
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].value, "b");
    EXPECT_EQ(items[1].value, "v");
    EXPECT_EQ(items[2].key, "e");
    EXPECT_EQ(items[2].value, "");
    EXPECT_EQ(items[3].key, "");
    EXPECT_TRUE(splitSection(QString()).isEmpty());
}

TEST(SensorMapFormat, DevicesValueFieldsAndTheirDefaults)
{
    // Missing fields take defaults, but a calc that is present and empty stays empty, as in
    // "R5,97,,4". Numbers that do not parse or do not fit become 0: 99999999999 exceeds a qint32,
    // whereas -1 is kept.
    const struct { const char *value, *dc, *t05, *calc, *avg; qint32 errors; qint16 res; } cases[] = {
        {"r5", "R5", "0", "0", "", 0, 0},
        {"R5,97,1.5;0.8,4,1", "R5", "97", "1.5", "0.8", 4, 1},
        {"R5,97,,4", "R5", "97", "", "", 4, 0},
        {"R5,00:3, R1 ;R2,abc,1e9", "R5", "00:3", "R1", "R2", 0, 0},
        {"R5,97,0,99999999999,-1", "R5", "97", "0", "", 0, -1},
    };
    for (const auto &c : cases) {
        const DevicesEntry e = parseDevicesValue(QString::fromLatin1(c.value));
        EXPECT_EQ(e.DeviceCode, c.dc) << c.value;
        EXPECT_EQ(e.T05ID, c.t05) << c.value;
        EXPECT_EQ(e.Calc, c.calc) << c.value;
        EXPECT_EQ(e.Avg, c.avg) << c.value;
        EXPECT_EQ(e.Errors, c.errors) << c.value;
        EXPECT_EQ(e.Resolution, c.res) << c.value;
    }
}

TEST(SensorMapFormat, WritersQuoteValuesEscapeKeysAndRefuseEntriesWithoutDevice)
{
    FakeHost host;
    DevicesEntry e;
    e.DeviceCode = "R5";
    e.T05ID = "97";
    e.Calc = "1.5";
    e.Avg = "0.8";
    EXPECT_TRUE(saveDevicesEntry(host, "28000001A2B3C410", e));
    EXPECT_EQ(host.ini("Vorlanta.ini", "Devices", "28000001A2B3C410"), "\"R5,97,1.5;0.8,0,0\"");
    e.Avg.clear();
    EXPECT_EQ(formatDevicesValue(e), "\"R5,97,1.5,0,0\"");

    e.DeviceCode.clear();
    // Emptied so that the check below proves the refused entry wrote nothing.
    host.savedIni.clear();
    EXPECT_FALSE(saveDevicesEntry(host, "28000002A2B3C410", e));
    EXPECT_TRUE(host.savedIni.isEmpty());

    saveDatabaseEntry(host, "[5", "t28000001A2B3C410", 0);
    EXPECT_EQ(host.ini("Vorlanta.ini", "Database", "\\[5"), "\"t28000001A2B3C410,0,1\"");
    // The caller passes the plain device code; the backslash exists only in the file.
    EXPECT_EQ(readDatabaseEntry(host, "[5"), "t28000001A2B3C410,0,1");
    EXPECT_EQ(unescapeKey(escapeKey("[[1")), "[[1");
}
