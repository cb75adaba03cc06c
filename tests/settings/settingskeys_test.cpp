// The settings catalogue: what a missing or refused key runs as, which
// texts fit a key, and the words a refusal is given in.
#include "settings/settingskeys.h"
#include "support/qtprint.h"

#include <gtest/gtest.h>

using namespace settingskeys;

namespace {

// P and F name the two settings files, T and Fc two sections, so a table row below reads as file,
// section, key. The file counts in a lookup: T in P and T in F are different places.
const QString P = QStringLiteral("Vorlanta.ini");
const QString F = QStringLiteral("qdzForecast.ini");
const QString T = QStringLiteral("Temperature");
const QString Fc = QStringLiteral("Forecast");

// The default the service runs with is a value its own check accepts, so a
// page or the window showing it can save it back unchanged.
TEST(SettingsCatalogue, EveryRunningDefaultFitsItsCheck)
{
    // Groups are walked by number up to Setup, so a group placed after Setup in the enum would not
    // be visited here.
    for (int g = 0; g <= int(Group::Setup); ++g) {
        for (const KeyRow &row : rows(Group(g))) {
            // A row can stand for a family of keys: keyName builds the name of member i, while
            // fits is asked about the row, so the members share one check.
            for (int i = 0; i < row.count; ++i) {
                const QString key = keyName(row, i);
                const std::optional<QString> def = loadDefault(fileName(row.file), QLatin1String(row.section), key);
                ASSERT_TRUE(def.has_value()) << key.toStdString();
                // Double quotes come out of the default before the check, because the plain-text
                // rule refuses them, as the WDTString case below shows.
                EXPECT_TRUE(fits(row, QString(*def).remove(QLatin1Char('"')))) << key.toStdString() << "=" << def->toStdString();
                // The value a refused text runs as can differ from the default of a missing key
                // (CK1610SampleInterval: 15 against 5), so it needs its own check.
                EXPECT_TRUE(fits(row, refusedRunsAs(row))) << key.toStdString();
            }
        }
    }
}

TEST(SettingsCatalogue, RunningTextOfMissingStoredAndRefusedValues)
{
    struct Case
    {
        QString file, section, key;
        std::optional<QString> stored;
        QString running;
    };
    // Limits and rounding show in the result: IterationInterval stored as "45" runs as 30, and 7.5
    // runs as 8. A refused text gets the key's replacement: RainCalibration abc runs as 1, while
    // DSPort ../x runs as an empty text. A key outside the catalogue has no rule, so even its
    // quotes come back untouched.
    const std::vector<Case> cases = {
        {P, T, QStringLiteral("IterationInterval"), std::nullopt, QStringLiteral("30")}, // 60, limited to 30
        {P, T, QStringLiteral("IterationInterval"), QStringLiteral("\"45\""), QStringLiteral("30")},
        {P, T, QStringLiteral("CK1610SampleInterval"), std::nullopt, QStringLiteral("5")},
        {P, T, QStringLiteral("CK1610SampleInterval"), QStringLiteral("abc"), QStringLiteral("15")},
        {P, T, QStringLiteral("ck1610sampleinterval"), QStringLiteral("\"45\""), QStringLiteral("\"45\"")},
        {P, T, QStringLiteral("EnableTriggers"), std::nullopt, QStringLiteral("true")},
        {P, T, QStringLiteral("SlowWeight"), std::nullopt, QStringLiteral("10")},
        {P, T, QStringLiteral("WattCalibrationRate"), std::nullopt, QStringLiteral("0.1")},
        // Read by its rule (FromHex: r counts as 0), shown as the colour that runs.
        {P, T, QStringLiteral("LineChartCenterColor"), QStringLiteral("red"), QStringLiteral("0000ED")},
        // Texts the number rules read are shown as stored.
        {P, T, QStringLiteral("RainCalibration"), QStringLiteral(".01"), QStringLiteral(".01")},
        {P, T, QStringLiteral("RainCalibration"), QStringLiteral("abc"), QStringLiteral("1")},
        {P, T, QStringLiteral("IterationInterval"), QStringLiteral("7.5"), QStringLiteral("8")},
        {P, T, QStringLiteral("EnableTriggers"), QStringLiteral("no"), QStringLiteral("no")},
        {P, T, QStringLiteral("DSPort"), QStringLiteral("COM1,,<BUS1>"), QStringLiteral("COM1,,<BUS1>")},
        {P, T, QStringLiteral("DSPort"), QStringLiteral("../x"), QString()}, // unsafe: runs as none
        {P, T, QStringLiteral("DSPort"), QStringLiteral("<COM1>,<COM2>"), QStringLiteral("<COM1>,<COM2>")}, // typed: refused
        {P, T, QStringLiteral("StoreRelay8"), std::nullopt, QStringLiteral("False,False")},
        {P, Fc, QStringLiteral("ForecastChart16"), std::nullopt, QStringLiteral("False")},
        {F, Fc, QStringLiteral("ForecastUpdateInterval"), QStringLiteral("\"0\""), QStringLiteral("30")},
        {F, Fc, QStringLiteral("BarometerSensitivity"), QStringLiteral("steep"), QStringLiteral("16")},
        // A key the catalogue does not hold: as stored, else the fallback.
        {P, T, QStringLiteral("Client1"), std::nullopt, QString()},
        {P, T, QStringLiteral("Client1"), QStringLiteral("\"10.0.0.,4\""), QStringLiteral("\"10.0.0.,4\"")},
    };
    // Expectations instead of assertions let one run report each failing row. A key that is not
    // stored prints a word of its own, so it cannot be mixed up with a stored empty text.
    for (const Case &c : cases)
        EXPECT_EQ(runningText(c.file, c.section, c.key, c.stored), c.running)
            << c.key.toStdString() << " " << c.stored.value_or(QStringLiteral("<missing>")).toStdString();
    // runningText gives an empty text for an unknown key with nothing stored, so it is the empty
    // optional from loadDefault that tells an unknown key from one whose default is empty.
    EXPECT_FALSE(loadDefault(P, T, QStringLiteral("NoSuchKey")).has_value());
    EXPECT_FALSE(loadDefault(F, T, QStringLiteral("CK1610SampleInterval")).has_value()) << "another file's key";
}

// A refusal is built from the key, the text as typed and the rule in brackets; an empty refusal
// means the text fits. The whole sentence is compared, so a reworded rule fails here.
TEST(SettingsCatalogue, RefusalsNameKeyValueAndRule)
{
    struct Case
    {
        QString file, section, key, text, refusal; // "" when the text fits
    };
    // Pairs of cases mark the ends of a range: WattCalibrationRate takes 1 but not 0, and
    // NorthDirection takes 360 but not -1. ForecastVDCode4 accepts blanks around R12, while a bare
    // 12 fails for want of a house code. In Client1 the tab comes back unescaped inside the
    // refusal.
    const std::vector<Case> cases = {
        {P, T, QStringLiteral("DataCollectionInterval"), QStringLiteral("10"), QString()},
        {P, T, QStringLiteral("DataCollectionInterval"), QStringLiteral("0"),
         QStringLiteral("DataCollectionInterval 0 (not a whole number of at least 1)")},
        {P, T, QStringLiteral("NorthDirection"), QStringLiteral("360"), QString()},
        {P, T, QStringLiteral("NorthDirection"), QStringLiteral("-1"), QStringLiteral("NorthDirection -1 (not a number from 0 to 360)")},
        {P, T, QStringLiteral("WattCalibrationRate"), QStringLiteral("0"),
         QStringLiteral("WattCalibrationRate 0 (not a number above 0 and at most 1)")},
        {P, T, QStringLiteral("WattCalibrationRate"), QStringLiteral("1"), QString()},
        {P, T, QStringLiteral("UseSQL"), QStringLiteral("TRUE"), QString()},
        {P, T, QStringLiteral("UseSQL"), QStringLiteral("-1"), QStringLiteral("UseSQL -1 (not True, False, 1 or 0)")},
        {F, Fc, QStringLiteral("UseInet"), QStringLiteral("2"), QStringLiteral("UseInet 2 (not one of 0, 1)")},
        {P, T, QStringLiteral("CompatibilityMode"), QStringLiteral("2"), QString()},
        {P, T, QStringLiteral("CompatibilityMode"), QStringLiteral("False"), QString()}, // its own default
        {P, T, QStringLiteral("DSPort"), QStringLiteral("<COM1>,usb2"), QString()},
        {P, T, QStringLiteral("DSPort"), QStringLiteral("COM1,,BUS1"), QString()},
        {P, T, QStringLiteral("TemperatureHouse"), QStringLiteral("RR"),
         QStringLiteral("TemperatureHouse RR (not one house code character (no digit, blank, quote or comma))")},
        {P, T, QStringLiteral("GUIColor"), QStringLiteral("#a0b0c0"), QString()},
        // Any key, in the catalogue or not: no control character, no quote.
        {P, T, QStringLiteral("WDTString"), QStringLiteral("db\"1"),
         QStringLiteral("WDTString db\"1 (not text without control characters or double quotes)")},
        {P, T, QStringLiteral("SQLSource"), QStringLiteral("user@db.local:5432"), QString()},
        {P, T, QStringLiteral("SQLSource"), QStringLiteral("db;drop"),
         QStringLiteral("SQLSource db;drop (not a server, user@server or /socket path with an optional :port, or empty)")},
        {F, Fc, QStringLiteral("RadarURL"), QStringLiteral("ftp://x/y.gif"),
         QStringLiteral("RadarURL ftp://x/y.gif (not an http or https address or empty)")},
        {P, Fc, QStringLiteral("ForecastVDCode4"), QStringLiteral(" R12 "), QString()},
        {P, Fc, QStringLiteral("ForecastVDCode4"), QStringLiteral("12"),
         QStringLiteral("ForecastVDCode4 12 (not a device code (house code and unit) or empty)")},
        {P, T, QStringLiteral("Client1"), QStringLiteral("a\tb"),
         QStringLiteral("Client1 a\tb (not text without control characters or double quotes)")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(refusal(c.file, c.section, c.key, c.text), c.refusal) << c.key.toStdString() << "=" << c.text.toStdString();
}

// find returns nullptr for a number outside its family, so the lookups on both sides of a limit
// pin the numbering: StoreRelay runs from 1 to 8.
TEST(SettingsCatalogue, FamiliesNameTheirMembers)
{
    EXPECT_NE(find(P, T, QStringLiteral("StoreRelay1")), nullptr);
    EXPECT_NE(find(P, T, QStringLiteral("StoreRelay8")), nullptr);
    EXPECT_EQ(find(P, T, QStringLiteral("StoreRelay0")), nullptr);
    EXPECT_EQ(find(P, T, QStringLiteral("StoreRelay9")), nullptr);
    // Numbering need not begin at 1: csvDelete3 is a key and csvDelete1 is not, so code that takes
    // a name apart cannot assume a family's first number.
    EXPECT_NE(find(P, T, QStringLiteral("csvDelete3")), nullptr);
    EXPECT_EQ(find(P, T, QStringLiteral("csvDelete1")), nullptr);
    EXPECT_NE(find(P, Fc, QStringLiteral("ForecastVDCode16")), nullptr);
    // One past the last member, which catches a family count that is one too large.
    EXPECT_EQ(find(P, Fc, QStringLiteral("ForecastVDCode17")), nullptr);
}

} // namespace
