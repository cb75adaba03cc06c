#pragma once
// The web fetches the weather cycle needs, as it calls them. The transport
// behind them polls: no call waits for the network.

#include <QString>

class WeatherFetcher
{
public:
    virtual ~WeatherFetcher() = default;

    // Polling page fetch: "" while a fetch is being started or still runs
    // (a call that finds no text starts one); the text of a completed fetch
    // exactly once on a later call. The text is not matched to the address.
    virtual QString GetURLIE(const QString &url) = 0;

    // Starts (at most one at a time) a download of `url` into `file` and
    // returns at once; the file is used when it is there.
    virtual void GetSpawnedImage(const QString &url, const QString &file) = 0;
};
