#pragma once
// The icon set the status strings and page headers name, drawn by us: paths
// relative to the root's HTML folder ("images/sensors/ON.gif") and a routine
// drawing each. Kept as data so the generator and its tests see one list.

#include <QImage>
#include <QString>
#include <functional>
#include <vector>

namespace imagegen {

struct IconSpec
{
    QString path;
    std::function<QImage()> draw;
};

// Temperatures and thermostats from kLowest to kHighest whole degrees (the
// status strings switch to "cold" and "hot" outside that range), compass
// points and whole-degree wind directions, and the fixed icons.
inline constexpr int kLowest = -59;
inline constexpr int kHighest = 200;

std::vector<IconSpec> statusIcons();

// "_4" for -4: the file name part the status strings use for a number.
QString numberName(int n);

} // namespace imagegen
