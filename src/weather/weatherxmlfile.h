#pragma once
// The weather-service XML feed: a file kept up to date by a program outside
// the plug-in ("head" with the units, "cc" with the current conditions,
// "day" elements with the forecast). Its icons already use our numbering.
//
// ReadWeatherFeed fills the snapshot from a parsed feed, converting metric
// values to US units when the user's settings ask for it; WeatherXML reads
// the configured file and hands its text on.

#include "weather/weathersnapshot.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <vector>

struct PluginContext;
class QDomDocument;

struct WeatherFeedOptions
{
    bool metricTemp = false;
    qint16 metricWind = 0;
    bool metricBaro = false;
    QDate today;            // for day dates without a year
    QDateTime now;          // a day whose date cannot be read
};

// Writes each snapshot field as soon as its element is read; throws VbError
// naming the element when one the feed must have is missing (fields written
// before then keep their new values). `lastTodayHigh` carries day 1's last
// numeric high between reads.
void ReadWeatherFeed(PluginContext &ctx, const QDomDocument &feed, const WeatherFeedOptions &options,
                     WeatherSnapshot &snapshot, QString &lastTodayHigh);

// One forecast day of the feed, as read (temperatures already converted).
struct DayRow
{
    QString high;
    QString low;
    QString icon;
    QDate date;
};
using DayRows = std::vector<DayRow>;

// Replaces the snapshot's day lists whole with the first five rows (empty
// entries for days the feed lacks) and sets the first day's weekday. A
// first day without a usable high (late in the day the feed reports none)
// shows the second day's high and icon.
void ApplyFeedDays(WeatherSnapshot &snapshot, DayRows rows);

// Reads WeatherXMLFilePath into the snapshot and returns the file's text
// ("" when the file is missing, which is logged). Saves the parse result as
// [Debug] ErrorCode of the forecast INI file. Errors are logged "WeatherXML".
QString WeatherXML(PluginContext &ctx);
