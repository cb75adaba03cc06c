#pragma once
// Weather and external data state read by the main loop and the settings load.

#include <QDateTime>
#include <QString>
#include <array>
#include <functional>

struct WeatherState
{
    static constexpr int CSVSources = 3;
    static constexpr int CSVColumns = 101;

    // The weather fetch wants to run again at the next minute.
    bool bWeatherPending = false;
    // Time of the newest row of the forecast table (the start-up time when
    // there is none); set by the start-up's database check.
    QDateTime LastForecastSample;

    // Column map of the three delimited-file sources.
    std::array<QString, CSVSources> CSVDelimiter;
    std::array<qint16, CSVSources> CSVColumnCount{};
    std::array<std::array<QString, CSVColumns>, CSVSources> CSVVirtualDevice;
    std::array<std::array<qint16, CSVColumns>, CSVSources> CSVSensorType{};
    std::array<std::array<float, CSVColumns>, CSVSources> CSVMultiplier{};

    // Output file and program path of the download program.
    QString SpawnedURLFile;
    QString GetWebFilePath;

    // Sends the station upload request: one GET whose answer is never read,
    // cancelling one still in flight. Wired to the fetch object at start-up;
    // while empty, uploads are built but not sent. The address carries the
    // station password: the sender must never log it.
    std::function<void(const QString &url)> SendWUData;
};
