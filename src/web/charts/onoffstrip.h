#pragma once
// The on/off strip of one on/off table in the trends page's statistics
// table: one pixel column per time slice of the period window, each an
// image shaded by the fraction of the slice the sensor was on (the 17
// images "motion/MOTION0.jpg" .. "motion/MOTION256.jpg" under the web root).
// Runs of whole columns in one state are written as one stretched image; a
// closing filler runs from the last change's column to the strip's end.
//
// The strip opens its own session on the sensor database and closes it
// before returning. It answers "" when the window has no row, the table
// lacks the state column, the query fails twice (once more after the failure
// is noted), the period is a profile (its start lies after its end: there is
// no time line to draw) or anything else fails (logged "DrawDiscrete:").

#include <QString>

struct PluginContext;
struct TrendRequest;

QString DrawDiscrete(PluginContext &ctx, const TrendRequest &request, const QString &table);
