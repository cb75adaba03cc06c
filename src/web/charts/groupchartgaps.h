#pragma once
// Which gaps of a group chart's lines are joined. Record thinning keeps old
// history at a wider spacing (one row per WeedMaxInterval minutes past
// WeedLastDays, a spacing growing from the logging interval between
// WeedFirstDays and WeedLastDays), so two rows that far apart belong to one
// line; a longer gap is an outage and breaks it. The limits are in data
// indexes, one per point of the X axis, for Layer::setJoinLimits.

#include <QDateTime>
#include <QList>

struct SettingsVars;

namespace groupchart {

struct Work;

// Minutes between rows that thinning leaves for a row taken at `when`,
// seen at `now`.
double ThinnedSpacingMinutes(const SettingsVars &settings, const QDateTime &when, const QDateTime &now);

// One limit per data index 0 .. w.DataPoints.
QList<int> JoinLimits(const Work &w);

} // namespace groupchart
