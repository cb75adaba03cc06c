#pragma once
// Averages of the other weather plug-in's stations (up to three), shown in
// fifteen average devices on the plug-in's second house code (units 71..85,
// one per element of a station). The periodic database row refreshes them
// first, so the row it writes holds fresh averages.
//
// Element a of station s is the other plug-in's unit s * 20 + a + 1. Wind
// direction is copied from the first station (an average of bearings across
// north would be meaningless); the text elements are skipped.

#include <QString>
#include <QStringList>

struct PluginContext;

// The average of the numbers of some station strings (HTML already removed),
// rounded to two decimals, halves to even; "0" for no station. A string
// without a number counts as 0. No host calls; throws VbError when a number
// is out of range.
QString AverageOfStations(PluginContext &ctx, const QStringList &strippedStrings);

// Refreshes every average device whose text changed.
void AverageSiteData(PluginContext &ctx);
