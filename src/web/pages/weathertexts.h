#pragma once
// Text forms of weather values on the forecast page: the compass name of a
// wind direction and the day name of a forecast weekday number.

#include <QString>

struct PluginContext;

// The 16-point compass name of a direction in degrees ("Var" outside the
// circle); a text that is no number comes back unchanged. A number whose
// index does not fit 16 bits (1E9) is logged "WindText:" and gives "".
QString WindText(PluginContext &ctx, const QString &text);

// "1" Sun .. "6" Fri; anything else Sat (the forecast list's weekday field).
QString WeekdayText(const QString &value);

// What the forecast pages say while no forecast is collected: "Forecast is
// off" and where to turn it on.
QString ForecastOffText();
