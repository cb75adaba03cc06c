/*
 * Tests how GetGroup turns a stored group definition into the parallel sensor lists, graph style,
 * aggregate and axis limits of a trend request, and which checkbox flags it writes along the way.
 * A test stores a definition with setGroup, adjusts settings or posted fields, calls GetGroup,
 * then reads the result from the request, the flags through asp, or the host's log. Settings,
 * devices and the period have to be in place before the load, since it reads them. The last test
 * stands apart and checks how a label becomes a flag key.
 */
#include "support/qtprint.h"
#include "web/pages/trendsfixture.h"
#include "web/trends/periods.h"
#include "web/trends/trendgroups.h"

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture object for each test and runs SetUp again, so a test can call
// GetGroup several times on the same trend without affecting the next test.
class GroupTest : public ::testing::Test, public TrendsContext
{
protected:
    void SetUp() override
    {
        FillPeriodTable(ctx, trend);
        // A period is chosen before any load because it decides how the slots are filled: this one
        // takes the sensors from the definition, while Forecast numbers them itself.
        ComputePeriod(ctx, trend, QStringLiteral("24Hour"), QStringLiteral("12/13/2026 6"));
        // The last two arguments, location then label, form the flag key, so this device is
        // flagged under GardenTemp. The second argument comes back as the sensor's field.
        logDevice(QStringLiteral("R5"), QStringLiteral("Outside"), 0, QStringLiteral("Temp"), QStringLiteral("Garden"));
        logDevice(QStringLiteral("R7"), QStringLiteral("Humid"), 6, QStringLiteral("Humidity"), QStringLiteral("Garden"));
        logDevice(QStringLiteral("R8"), QStringLiteral("tblDoor"), 11, QStringLiteral("Door"), QStringLiteral("Hall"));
    }
    const TrendGroup &g() const { return trend.group; }
};

TEST_F(GroupTest, TwoEntriesOfTheGroupsPageForm)
{
    // After the aggregate and style, an entry reads: quoted device, optional axis digit, sign,
    // flag digit, optional hex colour. "R5"1+1FF0000 gives axis 1, plus, flag set, colour
    // 0xFF0000; "R7"0-0 gives axis 0, minus, flag clear, no colour.
    setGroup(QStringLiteral("Outside"), QStringLiteral("\"None\",\"LinSel\",\"R5\"1+1FF0000,\"R7\"0-0"));
    GetGroup(ctx, trend, QStringLiteral("Outside"));
    const TrendRequest &t = trend;
    EXPECT_EQ(t.gGroupName, QStringLiteral("Outside"));
    EXPECT_EQ(t.gAggregate, QStringLiteral("None"));
    EXPECT_EQ(t.gGraphStyle, QStringLiteral("LinSel"));
    ASSERT_EQ(g().DisplaySensorCount, 2);
    EXPECT_EQ(g().DisplaySensorDevice, QStringList({"R5", "R7"}));
    EXPECT_EQ(g().DisplaySensorAxis, QList<qint16>({1, 0}));
    // The sign alone sets this value: minus gives true, plus gives false.
    EXPECT_EQ(g().DisplaySensorExZero, QList<bool>({false, true}));
    // The default colour is picked by slot, not by how many entries lack one: R7 sits in slot 1
    // and takes LineColors.at(1), although R5 before it used none of the list.
    EXPECT_EQ(g().DisplaySensorColor, QList<qint32>({0xFF0000, ctx.settings.LineColors.at(1)}));
    EXPECT_EQ(g().DisplaySensorType, QList<qint16>({0, 2}));
    EXPECT_EQ(g().DisplaySensorField, QStringList({"Outside", "Humid"}));
    EXPECT_EQ(g().DisplaySensorTable, QStringList({"Temperature", "Temperature"}));
    EXPECT_EQ(g().DisplaySensorName, QStringList({"Temp", "Humidity"}));
    EXPECT_EQ(asp(QStringLiteral("GardenTemp")), QStringLiteral("checked"));
    EXPECT_EQ(asp(QStringLiteral("GardenHumidity")), QString());
}

TEST_F(GroupTest, WriterFormsAndOddEntries)
{
    struct Case
    {
        const char *definition;
        QStringList devices;
        QList<qint16> axes;
        QList<bool> exZero;
        // Expected flag text after the load; an empty string stands for an unchecked sensor. It is
        // compared only when R5 is among the expected devices.
        const char *flagOfR5;
    };
    const Case cases[] = {
        // The setup window's and the sensors page's forms.
        {"\"None\",\"Both\",\"R5\"-1", {"R5"}, {0}, {true}, "checked"},
        {"\"None\",\"Both\",\"R5\"|0-1", {"R5"}, {0}, {true}, "checked"},
        // An axis digit other than 1 or 2 reads as automatic.
        {"\"None\",\"Table\",\"R5\"7+1,\"R7\"2+0", {"R5", "R7"}, {0, 2}, {false, false}, "checked"},
        // An entry without a sign is dropped like an unknown device.
        {"\"None\",\"Table\",\"R5\"1+0,\"R7\"01,\"R8\"+1", {"R5", "R8"}, {1, 0}, {false, false}, ""},
        {"\"None\",\"Table\",\"R99\"+1,\"R5\"+1", {"R5"}, {0}, {false}, "checked"},
        // Only an unknown device: one empty slot stays.
        {"\"None\",\"Table\",\"R99\"+1", {""}, {0}, {false}, ""},
    };
    for (const Case &c : cases) {
        setGroup(QStringLiteral("G"), QString::fromLatin1(c.definition));
        // Overwrites the flag left by the previous case. An unchecked entry such as "R5"1+0 must
        // therefore actively write an empty value; leaving the key untouched would show x.
        setAsp(QStringLiteral("GardenTemp"), QStringLiteral("x"));
        GetGroup(ctx, trend, QStringLiteral("G"));
        EXPECT_EQ(g().DisplaySensorCount, c.devices.size()) << c.definition;
        // Only the first DisplaySensorCount slots are compared, so whatever the lists hold beyond
        // the count does not matter. Dropped entries leave no gap: with R7 rejected, R8 moves up
        // to slot 1.
        EXPECT_EQ(g().DisplaySensorDevice.mid(0, g().DisplaySensorCount), c.devices) << c.definition;
        EXPECT_EQ(g().DisplaySensorAxis.mid(0, g().DisplaySensorCount), c.axes) << c.definition;
        EXPECT_EQ(g().DisplaySensorExZero.mid(0, g().DisplaySensorCount), c.exZero) << c.definition;
        if (c.devices.contains(QStringLiteral("R5"))) {
            EXPECT_EQ(asp(QStringLiteral("GardenTemp")), QString::fromLatin1(c.flagOfR5)) << c.definition;
        }
    }
}

TEST_F(GroupTest, DefaultsAndEmptyName)
{
    // No stored group: the built-in one (unit 1 of the house code).
    logDevice(QStringLiteral("R1"), QStringLiteral("First"), 0, QStringLiteral("One"));
    GetGroup(ctx, trend, QStringLiteral("Nowhere"));
    EXPECT_EQ(g().DisplaySensorDevice.value(0), QStringLiteral("R1"));
    EXPECT_EQ(trend.gGraphStyle, QStringLiteral("Both"));

    // An empty name loads the Default entry but keeps the name empty.
    setGroup(QStringLiteral("Default"), QStringLiteral("\"Avg\",\"Table\",\"R7\"-1"));
    GetGroup(ctx, trend, QString());
    EXPECT_EQ(trend.gGroupName, QString());
    EXPECT_EQ(trend.gAggregate, QStringLiteral("Avg"));
    EXPECT_EQ(g().DisplaySensorDevice.value(0), QStringLiteral("R7"));

    // A removed group: two quotes load the built-in sensor, empty aggregate.
    setGroup(QStringLiteral("Gone"), QStringLiteral("\"\""));
    // The Default entry stored above names R7, yet R1 is expected, so a removed group falls back
    // to the built-in sensor and not to that entry.
    GetGroup(ctx, trend, QStringLiteral("Gone"));
    EXPECT_EQ(trend.gAggregate, QString());
    EXPECT_EQ(g().DisplaySensorDevice.value(0), QStringLiteral("R1"));
}

TEST_F(GroupTest, AggregateOutsideTheFourIsDropped)
{
    // The text begins with a valid aggregate, so matching by prefix would accept it. The whole
    // value has to match; otherwise the aggregate becomes empty and the log records it.
    setGroup(QStringLiteral("G"), QStringLiteral("\"Avg) FROM x;--\",\"Table\",\"R5\"+1"));
    GetGroup(ctx, trend, QStringLiteral("G"));
    EXPECT_EQ(trend.gAggregate, QString());
    EXPECT_TRUE(host->logged(QStringLiteral("Unknown group aggregate")));
}

TEST_F(GroupTest, TouchScreenNamesMatchSevenCharacters)
{
    ctx.web.gTouchscreenClient = true;
    setGroup(QStringLiteral("OutdoorTemps"), QStringLiteral("\"None\",\"Table\",\"R5\"+1"));
    // Seven letters in another case find the stored group, and the request takes over its full
    // stored name. The longer name below shares those seven letters but is not matched, so it
    // stays as asked.
    GetGroup(ctx, trend, QStringLiteral("outdoor"));
    EXPECT_EQ(trend.gGroupName, QStringLiteral("OutdoorTemps"));
    GetGroup(ctx, trend, QStringLiteral("OutdoorTempsX"));
    EXPECT_EQ(trend.gGroupName, QStringLiteral("OutdoorTempsX"));
    // Touch screens key the flags by the name alone.
    EXPECT_EQ(asp(QStringLiteral("Temp")), QStringLiteral("checked"));
}

TEST_F(GroupTest, ForecastPeriodHasFourteenSlots)
{
    // Replaces the 24Hour period from SetUp and has to come before GetGroup, which fills the slots
    // according to the current period.
    ComputePeriod(ctx, trend, QStringLiteral("Forecast"), QStringLiteral("12/13/2026 6"));
    setGroup(QStringLiteral("Outside"), QStringLiteral("\"None\",\"LinSel\",\"R5\"1+1"));
    GetGroup(ctx, trend, QStringLiteral("Outside"));
    // ASSERT stops the test here on a wrong count, because at(13) below needs fourteen elements.
    // Devices are numbered from 1, so slot 13 holds R14, and the stored R5 is not used.
    ASSERT_EQ(g().DisplaySensorCount, 14);
    EXPECT_EQ(g().DisplaySensorDevice.at(13), QStringLiteral("R14"));
    EXPECT_EQ(g().DisplaySensorTable.at(0), QStringLiteral("tblTemperatureForecast"));
    EXPECT_EQ(g().DisplaySensorLocation.at(0), QStringLiteral("Forecast"));
    EXPECT_EQ(trend.gGraphStyle, QStringLiteral("LinTab"));

    // With an empty name the entry count comes from Default, but the devices are still numbered by
    // slot: two entries give R1 and R2, not R5 and R7.
    setGroup(QStringLiteral("Default"), QStringLiteral("\"None\",\"Table\",\"R5\"+1,\"R7\"+1"));
    GetGroup(ctx, trend, QString());
    EXPECT_EQ(g().DisplaySensorCount, 2);
    EXPECT_EQ(g().DisplaySensorDevice.mid(0, 2), QStringList({"R1", "R2"}));
}

TEST_F(GroupTest, ClientKeysAndSameGroupPostedAgain)
{
    ctx.settings.RetainSettingByClient = true;
    setGroup(QStringLiteral("G"), QStringLiteral("\"None\",\"Line\",\"R5\"+1"));
    GetGroup(ctx, trend, QStringLiteral("G"));
    // With RetainSettingByClient the client's address is appended to the key, and the plain key
    // stays unwritten.
    EXPECT_EQ(asp(QStringLiteral("GardenTemp192.168.1.20")), QStringLiteral("checked"));
    EXPECT_EQ(asp(QStringLiteral("GardenTemp")), QString());

    // The same group posted again keeps the flags and takes the posted style.
    setAsp(QStringLiteral("GardenTemp192.168.1.20"), QString());
    request.f(QStringLiteral("PriorGroup"), QStringLiteral("G")).f(QStringLiteral("GraphStyle"), QStringLiteral("All"));
    GetGroup(ctx, trend, QStringLiteral("G"));
    EXPECT_EQ(trend.gGraphStyle, QStringLiteral("All"));
    EXPECT_EQ(asp(QStringLiteral("GardenTemp192.168.1.20")), QString());
}

TEST_F(GroupTest, RelaysForecastItemsAndScale)
{
    ctx.settings.UseRelay05 = true;
    ctx.settings.UseForecast = true;
    ctx.settings.DatabaseName = QStringLiteral("forecast.db");
    ctx.settings.ForecastVDCode[7] = QStringLiteral("Q5");
    host->addDevice(QStringLiteral("R71"), QStringLiteral("Pump"));
    host->addDevice(QStringLiteral("Q5"), QStringLiteral("Tomorrow"));
    setGroup(QStringLiteral("G"), QStringLiteral("\"Max\",\"All\",\"R71\"+1,\"Q5\"2-0"));
    // The first four fields become Y1Min, Y1Max, Y2Min and Y2Max. The empty third field keeps its
    // place, so 50 lands in Y2Max, and the fifth field is ignored.
    host->setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Scale"), QStringLiteral("G"), QStringLiteral("0,100,,50,9"));
    GetGroup(ctx, trend, QStringLiteral("G"));
    ASSERT_EQ(g().DisplaySensorCount, 2);
    EXPECT_EQ(g().DisplaySensorField, QStringList({"tblRelay2", "F1Max"}));
    EXPECT_EQ(g().DisplaySensorTable, QStringList({"tblRelay2", "Forecast"}));
    EXPECT_EQ(g().DisplaySensorDatabase.at(1), QStringLiteral("forecast.db"));
    EXPECT_EQ(g().DisplaySensorType, QList<qint16>({5, 0}));
    const TrendRequest &t = trend;
    EXPECT_EQ(QStringList({t.Y1Min, t.Y1Max, t.Y2Min, t.Y2Max}), QStringList({"0", "100", "", "50"}));
}

// The failure is brought about by a colour list emptied under the load.
TEST_F(GroupTest, AFailedLoadCountsOnlyFilledSlots)
{
    setGroup(QStringLiteral("G"), QStringLiteral("\"None\",\"Table\",\"R5\"+1FF0000,\"R7\"+1,\"R8\"+1"));
    // R5 carries its own colour and loads without the list; R7 needs a default and fails in slot
    // 1. The count then drops from three entries to the one filled slot.
    ctx.settings.LineColors.clear();
    GetGroup(ctx, trend, QStringLiteral("G"));
    EXPECT_EQ(g().DisplaySensorCount, 1);
    EXPECT_TRUE(host->logged(QStringLiteral("GetGroup i=1, j=2, arraysize=2, DisplaySensorDevice=2")));
}

// More members without a colour of their own than the default list holds:
// the colours start over and every member is loaded.
TEST_F(GroupTest, MembersBeyondTheDefaultColoursTakeThemAgain)
{
    ctx.settings.LineColors = {0x11, 0x22};
    setGroup(QStringLiteral("G"), QStringLiteral("\"None\",\"Table\",\"R5\"+1,\"R7\"+1,\"R8\"+1"));
    GetGroup(ctx, trend, QStringLiteral("G"));
    ASSERT_EQ(g().DisplaySensorCount, 3);
    // The slot number wraps at the size of the list: slot 2 with two colours gives 2 % 2 = 0, so
    // the third member takes 0x11 again.
    EXPECT_EQ(g().DisplaySensorColor, QList<qint32>({0x11, 0x22, 0x11}));
    EXPECT_FALSE(host->logged(QStringLiteral("Subscript out of range")));
}

} // namespace

// Any device name gives an [ASP] key the INI store can keep and read back:
// what a key cannot hold is written as %XX.
TEST(AspKeyOfLabelTest, NamesWithMarkupQuotesAndEqualsGiveStorableKeys)
{
    // Spaces are dropped, while markup and quotes stay. An equals sign would end the key early,
    // and a leading bracket or semicolon would read as a section or a comment. The percent sign is
    // escaped too, so it cannot be mistaken for an escape.
    const std::pair<const char *, const char *> cases[] = {
        {"Kitchen Temperature", "KitchenTemperature"},
        {"R a<b>\"c", "Ra<b>\"c"},
        {"R a=b", "Ra%3Db"},
        {"[x] y", "%5Bx]y"},
        {";x", "%3Bx"},
        {"50% humid", "50%25humid"},
    };
    for (const auto &[label, key] : cases)
        EXPECT_EQ(trends::AspKeyOfLabel(QString::fromUtf8(label), false), QString::fromUtf8(key)) << label;
    // With the second argument true the key gains a leading F; here the hyphen and spaces vanish
    // while the equals sign is still escaped.
    EXPECT_EQ(trends::AspKeyOfLabel(QStringLiteral("Hi-Lo = x"), true), QStringLiteral("FHiLo%3Dx"));
}
