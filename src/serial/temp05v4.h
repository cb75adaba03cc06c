#pragma once
// The line kinds of a Temp05 board with firmware older than version 5
// (lines end in ">" CR LF; the receive handler cuts "Humidity" lines into
// one piece per kind). Every line is tested against each kind; the tests
// are independent.
//
//   "Sensor #01 [identity] = 71.6F"   temperature (number: characters 9-10)
//   "Humidity = 40"                   humidity of sensor 1
//   "Humidity #02 = 40"               numbered humidity (characters 11-12)
//   "TEMP05 ..."                      version line
//   "Relay = ON,OFF,..."              relay status list
//   "=====NNE,12mph,18mph,1.23in"     weather block: direction, speed, gust,
//                                     rain (units: last 3 / 2 characters)
//   "03 28A1B2C3D4E5F610 DS18B20 x"   a line of the board's sensor list

#include <QString>
#include <optional>

struct Temp05V4Kinds
{
    bool temperature = false;
    bool humidity1 = false;
    bool numberedHumidity = false;
    bool version = false;
    bool relay = false;
    bool weather = false;
    bool sensorList = false;
};

Temp05V4Kinds ClassifyTemp05V4Line(const QString &line);

// The board sensor number of a temperature line as the devices know it:
// a leading "0" dropped; "0" means sensor 30 on old boards (before 4.16,
// unless version 1 numbering is used).
QString NormalizedV4SensorNumber(const QString &number, bool versionAfter416OrUsingV1);

// A wind item ("12mph"): the number before its three unit characters in
// the configured unit (0 mph, 1 km/h, 2 knots); none when the item is too
// short, not a number, or 200 or more after conversion.
std::optional<double> V4WindValue(const QString &item, int metricWind);
