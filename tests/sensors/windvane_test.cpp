// The wind vane table: matching a reading to a compass point and turning
// the point by the vane's mounting.
#include "sensors/windvane.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WindVane, EveryRowMatchesItselfFirst)
{
    for (int row = 0; row < int(VaneTable.size()); ++row)
        EXPECT_EQ(VanePosition(VaneTable[size_t(row)].volts), row) << VaneTable[size_t(row)].point;
}

struct MatchCase
{
    std::array<float, 4> volts;
    int position;
};

TEST(WindVane, ReadingsWithinHalfAVoltMatch)
{
    const std::vector<MatchCase> cases = {
        {{0.1f, 4.6f, 4.6f, 4.6f}, 0},
        {{0.56f, 4.14f, 5.1f, 4.6f}, 0},     // at the limits
        {{0.6f, 4.6f, 4.6f, 4.6f}, VaneNoMatch},
        {{0.0f, 0.0f, 0.0f, 0.0f}, VaneNoMatch},
        {{2.8f, 4.6f, 4.6f, 4.6f}, 8},       // S
        {{2.8f, 3.6f, 4.6f, 4.6f}, 9},       // SSW wins over S: S needs 4.16+ on channel 1
        {{3.0f, 3.0f, 4.6f, 4.6f}, 9},
    };
    for (const MatchCase &c : cases)
        EXPECT_EQ(VanePosition(c.volts), c.position) << c.volts[0] << " " << c.volts[1];
}

struct TurnCase
{
    int position;
    bool reverse;
    int north;
    const char *name;
    int index;
};

TEST(WindVane, ReverseAndNorthOffset)
{
    const std::vector<TurnCase> cases = {
        {0, false, 0, "N", 0},
        {0, false, 1, "NNW", 15},
        {VaneNoMatch, false, 0, "N", 16},  // no match shows north, 360 degrees
        {4, true, 0, "W", 12},
        {0, true, 0, "N", 16},
        {12, true, 0, "E", 4},
        {5, false, 16, "ESE", 5},
        // The offset wraps round the compass whatever its size.
        {0, false, 17, "NNW", 15},
        {0, false, 33, "NNW", 15},
        {5, false, 40, "WNW", 13},
        {3, false, 360, "WSW", 11},
        {3, false, -2, "ESE", 5},
    };
    for (const TurnCase &c : cases) {
        const int index = VaneCompassIndex(c.position, c.reverse, c.north);
        EXPECT_EQ(index, c.index) << c.position << " " << c.reverse << " " << c.north;
        EXPECT_EQ(std::string(VaneCompassName(index)), c.name);
    }
}

} // namespace
