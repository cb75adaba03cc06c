#pragma once
// The time legend under the mini graphs: a table as wide as a strip whose
// first row holds a one-pixel tick at the start of every unit of the period
// (hour, day, week or month), whose second row labels the ticks in small
// italics and whose last row names the unit. When the strip does not start
// on a unit boundary a lead cell fills the part before the first tick and
// the labels begin with the next unit; without one, an empty filler cell
// closes both rows so that the tick cells keep their width in a browser.
//
// The numbers are 16-bit as the period state holds them; an overflow or a
// zero divisor (no cells, a wrap of -1) logs " WriteLegend:" and appends
// nothing. The text colour is escaped where it is written.

#include <QString>

struct PluginContext;
struct TrendRequest;

// Appends the legend to gTrendPageBuffer in one piece. `wrap` 23 means
// hours (0..23); any other value labels run 1..wrap. `offsetPercent` is
// where the first tick lies within the first cell, in percent of a cell.
void WriteLegend(PluginContext &ctx, const TrendRequest &request, int cells, int step, int pixels, int tickHeight,
                 int firstLabel, int wrap, const QString &unitName, int offsetPercent);

// The label after `label` advanced by `by`, wrapping as above.
qint16 AdvanceLegendLabel(qint16 label, qint16 by, qint16 wrap);
