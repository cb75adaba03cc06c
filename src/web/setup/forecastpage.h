#pragma once
// The Forecast setup page ("forecast"): forecast location and radar, the
// local sensor devices, display preferences, the XML weather service's
// account, the station upload, the other weather plug-in, the stored
// forecast items, and "Get Forecast Now".
//
// The two stored secrets (License, WUPassword) never reach the page: their
// password boxes are empty, and an empty post keeps what is stored.

#include "platform/host/api/hostapi.h"

#include <QString>

struct PluginContext;

QString ForecastUIPage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response);
QString ForecastUIASP(PluginContext &ctx);
void AcceptForecastUIChanges(PluginContext &ctx);

// The site location the sun times and the forecast request use (Latitude
// and Longitude of Config/settings.ini, edited there), with the longitude's
// sign rule, as one line of HTML for the Forecast and Interfaces pages.
QString SiteLocationNote(PluginContext &ctx);

// The addresses of the weather service's station list and of its index of
// current observations, linked beside the site id.
inline constexpr char kStationListAddress[] = "https://www.weather.gov/arh/stationlist";
inline constexpr char kObservationsIndexAddress[] = "https://w1.weather.gov/xml/current_obs/";
