#pragma once
// A plug-in context for the weather tests: fake host in a temporary
// application folder, frozen clock, forecast database (SQLite file in the
// data folder) and a fetcher that hands out queued replies.

#include "core/plugincontext.h"
#include "database/forecasttables.h"
#include "support/fakehost.h"
#include "support/testcontext.h"
#include "support/testdocuments.h"
#include "weather/urlfetcher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <deque>

// Replies are handed out in order; a poll with nothing queued answers ""
// (the fetch is still running). Every address asked for is recorded.
class FakeFetcher : public WeatherFetcher
{
public:
    std::deque<QString> replies;
    QStringList asked;
    QStringList images; // "url|file"

    QString GetURLIE(const QString &url) override
    {
        asked << url;
        if (replies.empty())
            return QString();
        const QString r = replies.front();
        replies.pop_front();
        return r;
    }
    void GetSpawnedImage(const QString &url, const QString &file) override { images << url + QLatin1Char('|') + file; }
};

class WeatherFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<FakeHost>(appDir.path());
        QDir(appDir.path()).mkpath(QStringLiteral("Data"));
        wireContext(ctx, *host).clock(clock);
        SettingsVars &s = ctx.settings;
        s.UseForecast = true;
        s.DatabaseName = QStringLiteral("forecast.db");
        s.ForecastTable = QStringLiteral("Forecast");
        ctx.weather.LastForecastSample = clock;
    }

    void makeForecastTable() { CreateForecastTable(ctx); }

    QString dataFile(const QString &name) const { return QDir(appDir.path()).filePath(QStringLiteral("Data/") + name); }

    bool logged(const QString &text) const { return host->logged(text); }

    QTemporaryDir appDir;
    std::unique_ptr<FakeHost> host;
    PluginContext ctx;
    QDateTime clock{QDate(2014, 2, 26), QTime(16, 0)};
    FakeFetcher fetcher;
};
