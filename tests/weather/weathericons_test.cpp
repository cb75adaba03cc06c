/*
 * Checks the two steps from an icon's address to its number: IconNameFromURL cuts the name out of
 * the address, and WeatherIconNumber maps a name to a number, given as text. "0" is the result for
 * names that no rule knows, and also the name returned for an address that cannot be cut.
 */
#include "weather/weathericons.h"

#include <gtest/gtest.h>

namespace {

struct IconCase
{
    const char *name;
    const char *number;
};

class IconNumbers : public testing::TestWithParam<IconCase>
{
};

// Names overlap, so moving a rule can change results: "sct" gives 28 but "nsct" 4, "ra" gives 40
// but "fzra" 0, and "scttsra30" still counts as "sct".
TEST_P(IconNumbers, MapByTheFirstMatchingRule)
{
    EXPECT_EQ(WeatherIconNumber(QString::fromLatin1(GetParam().name)), QString::fromLatin1(GetParam().number))
        << GetParam().name;
}

// The order of the rules decides most of these.
INSTANTIATE_TEST_SUITE_P(Names, IconNumbers,
                         testing::Values(IconCase{"cloudy", "26"}, IconCase{"mcloudy", "28"}, IconCase{"bkn", "43"},
                                         IconCase{"nsct", "4"}, IconCase{"sct", "28"}, IconCase{"SCT", "28"},
                                         IconCase{"sct.jpg", "28"}, IconCase{"shra", "11"},
                                         IconCase{"rain_shwrs", "40"}, IconCase{"fzra", "0"}, IconCase{"ra", "40"},
                                         IconCase{"hi_bkn", "30"}, IconCase{"ovc.png", "0"}, IconCase{"", "0"},
                                         IconCase{"0", "0"}, IconCase{"skc.jpg", "32"}, IconCase{"few", "30"},
                                         IconCase{"scttsra30", "28"}, IconCase{"wind", "23"}, IconCase{"w", "7"}));

TEST(IconNameFromURL, TakesTheFileNameWithoutExtension)
{
    EXPECT_EQ(IconNameFromURL(QStringLiteral("http://www.nws.noaa.gov/weather/images/fcicons/sct60.jpg")),
              QStringLiteral("sct60"));
    // Slash and dot are both there with nothing between them, so the name is empty; without one of
    // the two the result is "0".
    EXPECT_EQ(IconNameFromURL(QStringLiteral("http://x/images/.jpg")), QString());
    EXPECT_EQ(IconNameFromURL(QStringLiteral("sct60.jpg")), QStringLiteral("0"));
    EXPECT_EQ(IconNameFromURL(QStringLiteral("http://x/images/sct60")), QStringLiteral("0"));
    EXPECT_EQ(IconNameFromURL(QString()), QStringLiteral("0"));
}

} // namespace
