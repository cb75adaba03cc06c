#pragma once
// Weather and external data (weather sources, delimited files, APRS reports)
// as the rest of the plug-in calls them.
//
// The factory makeWeatherServices() (weatherservices.cpp) binds this
// interface to the routines of this folder; tests install fakes instead.
//
// Every operation catches and logs its own errors.

#include <QString>
#include <memory>

struct PluginContext;

class WeatherServices
{
public:
    virtual ~WeatherServices() = default;

    // One weather fetch step; sets bWeatherPending to run again next minute.
    virtual void GetWeather() = 0;
    // Reads delimited-file source 0, 1 or 2 into its devices.
    virtual void GetCSVData(int slot) = 0;
    // Builds the column map of a source from its CSVFormat key.
    virtual void DoCSVMap(int slot) = 0;
    // Creates the missing devices and [Database] entries of a column definition.
    virtual void MapCSVFiles(const QString &definition) = 0;
    // APRS weather reports of the current readings; empty after an error.
    virtual QString PositionlessWeatherData() = 0;
    virtual QString CompleteWeatherReport(const QString &lat, const QString &lon) = 0;
    // Averages the other weather plug-in's stations into the site devices
    // (before a periodic row while AverageSites is on).
    virtual void AverageSiteData() = 0;
    // The station upload; called after a periodic row while a station id is set.
    virtual void UploadWU() = 0;
};

std::unique_ptr<WeatherServices> makeWeatherServices(PluginContext &ctx);
