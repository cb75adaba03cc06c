/*
 * Checks how wind bearings and forecast weekday numbers become short words, with the log as
 * witness for a bearing far out of range.
 */
#include "support/qtprint.h"
#include "trendsfixture.h"
#include "web/pages/weathertexts.h"

#include <gtest/gtest.h>

namespace {

class WeatherTextTest : public ::testing::Test, public TrendsContext
{
};

TEST_F(WeatherTextTest, WindDirections)
{
    // The numeric rows fit the bearing divided by 22.5 and rounded half to even: 33.75 gives 1.5,
    // so 2, and 56.25 gives 2.5, so 2 again, both NE.
    const struct { const char *in; const char *out; } cases[] = {
        {"0", "N"},    {"11.25", "N"}, {"33.75", "NE"}, {"56.25", "NE"}, {"90", "E"},   {"270", "W"},
        {"350", "N"},  {"371.25", "N"}, {"372", "Var"}, {"-11.25", "N"}, {"-12", "Var"}, {"NNE", "NNE"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WindText(ctx, QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    EXPECT_FALSE(host->logged(QStringLiteral("WindText:")));
    EXPECT_EQ(WindText(ctx, QStringLiteral("1E9")), QString());
    EXPECT_TRUE(host->logged(QStringLiteral("WindText:")));
}

TEST(WeekdayTextTest, ForecastWeekdays)
{
    EXPECT_EQ(WeekdayText(QStringLiteral("1")), QStringLiteral("Sun"));
    EXPECT_EQ(WeekdayText(QStringLiteral("6")), QStringLiteral("Fri"));
    // The match is on the text, so "01" does not count as 1.
    for (const char *other : {"7", "0", "01", ""})
        EXPECT_EQ(WeekdayText(QString::fromLatin1(other)), QStringLiteral("Sat")) << other;
}

} // namespace
