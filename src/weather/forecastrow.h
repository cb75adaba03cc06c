#pragma once
// The writer of the forecast table: every text the weather cycle obtains
// passes through GetWeather2, which reads a national-service document into
// the snapshot, adds one forecast row per new issue time (current values,
// the day text v_Forecast and the ten day columns), shows the forecast
// items in their devices and starts the radar image download.
//
// Values are stored times 100 as whole numbers, converted to the user's
// units on the way in (the snapshot holds US units).

#include "weather/forecastdevices.h"
#include "weather/weathersnapshot.h"

#include <QString>
#include <array>

struct PluginContext;
class WeatherFetcher;

struct RowUnits
{
    bool MetricForecast = false; // temperatures in Celsius
    qint16 metricWind = 0;       // 0 mph, 1 km/h, 2 knots
    bool metricBaro = false;     // millibars
};

// The file name the radar image of `radarUrl` is saved under in
// HTML/Images/Weather: the text after its last "/"; "" when there is none or
// it could leave that folder ("." or "..", a backslash).
QString RadarImageFileName(const QString &radarUrl);

// "the text read as a single-precision number, times 100, rounded": 0 for a
// text that is not a number.
qint32 Hundredths(const QString &text);

// The day text: 45 fields joined by "|": weekdays of days 1..5, five "0",
// the icons, five "0", the highs, fifteen "0", the lows.
QString ForecastDayText(const WeatherSnapshot &snapshot);

// The value columns of a row (V_Temp, v_CIcon, vWindS, vWindD, vBarometer,
// vHumidity, v_Real, vUV, vVisibility) in the user's units; "" for a value
// never observed (stored as NULL).
ForecastRow CurrentValueColumns(const WeatherSnapshot &snapshot, const RowUnits &units);

struct DayColumn
{
    QString column;   // F1Max..F5Max, F1Min..F5Min
    QString value;    // the day's temperature in the user's unit; "" when missing
    qint32 hundredths = 0;
    QString image;    // "weather/" + the day's icon (+ "_w" for the older layout)
};

// The ten day columns taken back from a day text (the older, shorter layout
// included); `makeNumber` picks the number out of a field.
std::array<DayColumn, 10> DayColumns(PluginContext &ctx, const QString &dayText, bool metricForecast);

// True when `text` counts as a reply: not empty and not starting with
// "<error>". Failures are logged " GetWeather2 ..." and recorded with the
// received text in <app>/Data/VorlantaGetWeatherOut.txt; a forecast database
// the server does not have is told once per run and counted
// (NoteDatabaseMissing), neither logged so nor recorded.
bool GetWeather2(PluginContext &ctx, WeatherFetcher &fetcher, const QString &text, bool fromOverrideFile);
