#pragma once
// The latest current conditions and five-day forecast, as the weather
// sources delivered them, waiting for the forecast row writer.
//
// All values are texts in US units (degrees Fahrenheit, miles per hour,
// inches of mercury, miles; "999" visibility means unlimited): the row
// writer converts to the user's units. A source overwrites only what it
// read, so one row may combine an observation with an earlier forecast.

#include <QString>
#include <array>

struct WeatherSnapshot
{
    static constexpr int Days = 5;

    QString LastUpdateText;       // issue time, a local date and time as text
    QString CurrentTemperature;
    QString CurrentFeelsLike;
    QString CurrentHumidity;
    QString CurrentWindSpeed;
    QString CurrentWindDirection; // compass name or the source's text
    QString CurrentBarometer;
    QString CurrentVisibility;
    QString CurrentUVIndex;
    QString CurrentIconNumber;
    qint16 FirstDayWeekday = 0;   // 1 = Sunday .. 7 = Saturday; 0 before any forecast
    std::array<QString, Days> DayIcons;
    std::array<QString, Days> DayHighs;
    std::array<QString, Days> DayLows;
};

using DayList = std::array<QString, WeatherSnapshot::Days>;
