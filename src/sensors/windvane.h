#pragma once
// The wind vane read through the four channels of a DS2450: at each of the
// 16 compass points the vane's magnet closes one or two reed switches, which
// pulls a pattern of the four channel voltages down. A reading is matched
// against the pattern of each point in turn, within half a volt per channel.

#include <array>
#include <cstddef>

struct VaneRow
{
    const char *point;        // compass name
    std::array<float, 4> volts; // channels 0..3
};

// One row per compass point, clockwise from north.
inline constexpr std::array<VaneRow, 16> VaneTable{{
    {"N", {0.06f, 4.64f, 4.64f, 4.64f}},
    {"NNE", {0.06f, 0.06f, 4.6f, 4.6f}},
    {"NE", {4.64f, 0.06f, 4.64f, 4.64f}},
    {"ENE", {4.62f, 0.06f, 0.06f, 4.6f}},
    {"E", {4.64f, 4.64f, 0.06f, 4.64f}},
    {"ESE", {4.6f, 4.6f, 0.06f, 0.06f}},
    {"SE", {4.64f, 4.64f, 4.64f, 0.06f}},
    {"SSE", {2.36f, 4.62f, 4.6f, 0.06f}},
    {"S", {2.38f, 4.66f, 4.66f, 4.66f}},
    {"SSW", {3.2f, 3.2f, 4.66f, 4.64f}},
    {"SW", {4.66f, 2.38f, 4.66f, 4.66f}},
    {"WSW", {4.66f, 3.18f, 3.2f, 4.64f}},
    {"W", {4.66f, 4.66f, 2.38f, 4.66f}},
    {"WNW", {4.66f, 4.66f, 3.18f, 3.18f}},
    {"NW", {4.66f, 4.66f, 4.66f, 2.38f}},
    {"NNW", {0.06f, 4.62f, 4.62f, 2.34f}},
}};

inline constexpr float VaneTolerance = 0.5f;
// The position of a reading that matches no row.
inline constexpr int VaneNoMatch = 16;

// The first row whose four voltages all lie within the tolerance of the
// readings (limits included), or VaneNoMatch.
constexpr int VanePosition(const std::array<float, 4> &v)
{
    for (int row = 0; row < int(VaneTable.size()); ++row) {
        bool match = true;
        for (int c = 0; c < 4; ++c) {
            const float want = VaneTable[std::size_t(row)].volts[std::size_t(c)];
            match = match && v[std::size_t(c)] >= want - VaneTolerance && v[std::size_t(c)] <= want + VaneTolerance;
        }
        if (match)
            return row;
    }
    return VaneNoMatch;
}

// The compass index shown for a vane position, 0..16 (16 is north again,
// shown as 360 degrees): mirrored when the vane turns the other way
// (16 - position), then turned back by the north offset in sixteenths of a
// turn. The offset wraps round the compass whatever its size, so an offset
// of 17 turns like 1.
constexpr int VaneCompassIndex(int position, bool reverse, int north)
{
    int i = (reverse ? 16 - position : position) - north;
    if (i < 0)
        i = (i % 16 + 16) % 16;
    else if (i > 16)
        i %= 16;
    return i;
}

// The compass name of an index 0..16.
constexpr const char *VaneCompassName(int index)
{
    return VaneTable[std::size_t(index % 16)].point;
}
