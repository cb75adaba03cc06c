#pragma once
// Weather and external data state read by the main loop and the settings load.

#include "weather/weathersnapshot.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <memory>

class GetURLClass;
class TCPClient;
class WebBrowser;
class WebFileDownload;
// Deletes the web fetch objects where their types are complete.
struct WeatherFetchDeleter
{
    void operator()(GetURLClass *object) const;
    void operator()(TCPClient *object) const;
    void operator()(WebBrowser *object) const;
    void operator()(WebFileDownload *object) const;
};
#include <functional>
#include <QHash>

// How one web source has been answering: the way its last fetch failed (""
// while it answers) and the failures since it last answered.
struct FetchSourceHealth
{
    QString failure;
    int failures = 0;
};

struct WeatherState
{
    // The weather fetch wants to run again at the next minute.
    bool bWeatherPending = false;
    // Time of the newest row of the forecast table (the start-up time when
    // there is none); set by the start-up's database check.
    QDateTime LastForecastSample;

    // Output file and program path of the download program.
    QString SpawnedURLFile;
    QString GetWebFilePath;

    // The national-service request the site route makes next: 0 the day
    // forecast, 1 the current observation.
    qint16 WeatherRequestPhase = 0;
    // Latest current conditions and forecast, waiting for the row writer.
    WeatherSnapshot Snapshot;
    // The last numeric high the XML feed gave for its first day; carries it
    // through the hours in which the feed reports no high for today.
    QString LastTodayHigh;

    // Web fetches. The browser the fetch object navigates, the one fetch
    // object (CreateURLFetcher) and the transfer-control form, loaded on its
    // first use (TCPClientForm).
    std::unique_ptr<WebBrowser, WeatherFetchDeleter> IEObjFile;
    std::unique_ptr<GetURLClass, WeatherFetchDeleter> URLFetcher;
    std::unique_ptr<TCPClient, WeatherFetchDeleter> TCPClientForm;
    // Text delivered by transfer slot 0 (slot 1 is never filled); "" = none.
    std::array<QString, 2> InetResult;
    // The running downloads of GetSpawnedURL and GetSpawnedImage and the
    // polls that found them still running.
    std::unique_ptr<WebFileDownload, WeatherFetchDeleter> SpawnedURLExec;
    qint16 SpawnedURLPolls = 0;
    std::unique_ptr<WebFileDownload, WeatherFetchDeleter> SpawnedImageExec;
    qint16 SpawnedImagePolls = 0;
    // Sends the station upload request: one GET whose answer is never read,
    // cancelling one still in flight. Wired to the fetch object at start-up;
    // while empty, uploads are built but not sent. The address carries the
    // station password: the sender must never log it.
    std::function<void(const QString &url)> SendWUData;
    // Failure reports of the web fetches, by source address (FetchHealth).
    QHash<QString, FetchSourceHealth> FetchHealth;
};
