#pragma once
// The chart of the trends page's Forecast period: the daily series of
// tblTemperatureForecast (R1..R14: local, current and 1- to 5-day forecast
// minima and maxima) that the user ticked ([ASP] "F" + label, per client
// while RetainSettingByClient is on), one line each, over the period's day
// buckets, with the month number at the first row of each later month.
// Stored values are divided by `divisor`; 0 and empty values are gaps.
//
// True when the image was written to gChartImagePath. False when the window
// has no rows (nothing logged) or on a failure (logged " DrawCDForecast");
// an earlier image then stays as it was. `aggregate` is not used.

#include <QString>

struct PluginContext;
struct TrendRequest;

bool DrawCDForecast(PluginContext &ctx, const TrendRequest &request, const QString &aggregate, float divisor);
