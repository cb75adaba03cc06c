/*
 * Checks the sensor type table row by row: letters present and distinct, unit ranges within 1 to
 * 99, the right house code, and a few letters and initial names at fixed values.
 */
#include "core/sensortypes.h"

#include <QSet>
#include <gtest/gtest.h>

// A sensor key names its type by one letter after the address, so two types
// sharing a letter would read each other's channels.
TEST(SensorTypes, LettersTellEveryTypeApart)
{
    QSet<char> letters;
    // Type 0 has no letter, as the TypeLetter(0) check below shows, so the loop starts at 1.
    for (int t = 1; t < sensortypes::Count; ++t) {
        const char l = sensortypes::Table[size_t(t)].letter;
        EXPECT_NE(l, '\0') << t;
        EXPECT_FALSE(letters.contains(l)) << "letter " << l << " of type " << t;
        letters.insert(l);
    }
    EXPECT_EQ(sensortypes::TypeLetter(0), QString());
    EXPECT_EQ(sensortypes::TypeLetter(11), QStringLiteral("S"));
    EXPECT_EQ(sensortypes::TypeLetter(35), QString());
}

TEST(SensorTypes, UnitRangesLieOnTheHouseCodeAndUserTypesStartUnnamed)
{
    for (int t = 0; t < sensortypes::Count; ++t) {
        const auto &row = sensortypes::Table[size_t(t)];
        EXPECT_LE(row.firstUnit, row.lastUnit) << t;
        EXPECT_GE(row.firstUnit, 1) << t;
        EXPECT_LE(row.lastUnit, 99) << t;
        // Types 11 to 18 and 23 upward must sit on the second house code; 0 to 10 and 19 to 22
        // must not.
        const bool second = (t >= 11 && t <= 18) || t >= 23;
        EXPECT_EQ(row.house == sensortypes::House::Second, second) << t;
    }
    const auto names = sensortypes::initialTypeNames();
    EXPECT_EQ(names[0], QStringLiteral("Temperature"));
    EXPECT_TRUE(names[15].isEmpty() && names[18].isEmpty());
    EXPECT_EQ(names[34], QStringLiteral("Lightning Rate"));
}
