#pragma once
// APRS weather reports for host scripts, which pass them on to the APRS
// network themselves (the plug-in never sends them).
//
// The texts follow the format receivers parse: fixed-width fields of whole
// numbers ("..." when the quantity has no device), wind in mph, temperature
// in degrees Fahrenheit, rain in hundredths of an inch, humidity in percent
// (100 as "00") and pressure in tenths of a millibar (5 digits); time stamps
// are UTC, as their "z" and the positionless form declare. Readings shown in
// metric units are converted first.
//
//   positionless  _MMDDHHMMc220s004g005t077r000p000P000h50b09900SVrlx
//   complete      @DDHHMMz4903.50N/07201.75W_220/004g005t077r...SVrlx
//
// Rain over the last hour and the last 24 hours comes from the rain device's
// logged samples (device number x 100) across midnight, where the device's
// day count starts again.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

struct PluginContext;

// Every quantity in the report's units; empty: no device.
struct APRSReadings
{
    std::optional<double> windDirection; // degrees
    std::optional<double> windSpeed;     // mph
    std::optional<double> gust;          // mph
    std::optional<double> temperature;   // degrees F
    std::optional<double> rainHour;      // hundredths of an inch
    std::optional<double> rain24h;
    std::optional<double> rainToday;
    std::optional<double> humidity;      // percent
    std::optional<double> pressure;      // millibar
};

// A value as a field of `width` characters: rounded to a whole number
// (halves to even), zero-filled on the left and cut to its last characters
// (a minus sign kept in front); "..." (width dots) for no value.
QString APRSField(const std::optional<double> &value, int width);

// The three-digit wind fields and the weather block g t r p P h b.
QString APRSDirectionDigits(const APRSReadings &r);
QString APRSSpeedDigits(const APRSReadings &r);
QString APRSWeatherBlock(const APRSReadings &r);

// Pads a position to its APRS width with leading zeros ("7201.75W" ->
// "07201.75W" for 9), keeping its last `width` characters.
QString APRSPosition(const QString &text, int width);

// One logged sample of the rain device: stored value and its date.
struct RainSample
{
    qint64 value = 0; // device number x 100
    QDate date;
};

// Rain up to the end of the first day of the samples (oldest first) plus
// today's count `today`: last - first + today at the first sample of
// another day; empty when all samples lie on one day.
std::optional<qint64> RainAcrossMidnight(const QList<RainSample> &samples, qint64 today);
// The last hour: today's count minus the first sample when that lies on
// `date`'s day, else the rain across midnight.
std::optional<qint64> RainLastHour(const QList<RainSample> &samples, qint64 today, const QDate &date);

// The report builders. Each logs its failure with its own name and gives
// "" then; a failing weather block leaves the wind fields in the report.
QString WindDirection(PluginContext &ctx);
QString WindSpeed(PluginContext &ctx);
QString APRSWeatherData(PluginContext &ctx);
QString PositionlessWeatherData(PluginContext &ctx);
QString CompleteWeatherReport(PluginContext &ctx, const QString &sLat, const QString &sLong);
