#pragma once
// The weather fetch cycle: one step per call, taking exactly one route:
// - an override file (<app>/Data/VorlantaGetWeatherIn.txt) a user drops in
//   to feed a document by hand; an empty one stops all fetching;
// - the weather-service XML file, when UseWeatherXMLFile is on;
// - the national weather service's site, when UseWeatherXMLSite is on: the
//   day forecast, then the current observation, one request per call, each
//   on the site its setting names (ForecastSite, ObservationSite).
//
// The site route never waits: the fetcher starts a request on one call and
// hands over its reply on a later one. bWeatherPending tells the minute work
// to call again at the next tick; WeatherRequestPhase says which request is
// next. Four ticks make a full site fetch: start the forecast, take it,
// start the observation, take it.

#include <QDateTime>
#include <QString>

struct PluginContext;
struct SettingsVars;
class QRandomGenerator;
class WeatherFetcher;

// A cache-busting number: a draw in [0, 1) as the digits of its shortest
// single-precision text ("0.5" gives "05").
QString CacheBustNumber(QRandomGenerator &random);

// The day-forecast request: five days from today, or from tomorrow from
// 18:00 on. The longitude (degrees West, a minus sign for East,
// platform/host/api/location.h) goes out counted East: 93.4 as -93.4,
// -13.4 as 13.4.
QString DayForecastAddress(const SettingsVars &settings, const QDateTime &now, const QString &cacheBust);
// The current-observation request of the station myACCID.
QString ObservationAddress(const SettingsVars &settings, const QString &cacheBust);

// One step of the cycle. Errors are logged "GetWeather"; phase and pending
// flag keep whatever they had reached.
void GetWeather(PluginContext &ctx, WeatherFetcher &fetcher);
