/*
 * Runs one step of the weather fetch per call and passes the document text it obtains to
 * GetWeather2. GetWeather builds both request addresses, then takes the first route that applies:
 * override file, XML file, site. On the site route, siteStep keeps its place between calls in the
 * shared weather state, where the phase picks the request and the pending flag asks for another
 * call.
 */
#include "weather/weatherfetch.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "platform/host/api/location.h"
#include "weather/forecastrow.h"
#include "weather/httpfetch.h"
#include "weather/urlfetcher.h"
#include "weather/weathertext.h"
#include "weather/weatherxmlfile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>

namespace {


// Settings go into the address as values only: a stray "&", "#" or "/"
// in them must not change which request is made.
QString queryValue(const QString &text)
{
    // A value such as "a&b" goes out as "a%26b".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The phase moves on only after GetWeather2 returns true. Until then the same request is polled
// again, which matters because the fetcher does not say which address its text came from.
void siteStep(PluginContext &ctx, WeatherFetcher &fetcher, const QString &forecastUrl, const QString &observationUrl)
{
    WeatherState &w = ctx.weather;
    if (w.WeatherRequestPhase == 0) {
        const QString reply = fetcher.GetURLIE(forecastUrl);
        w.bWeatherPending = !GetWeather2(ctx, fetcher, reply, false);
        if (!w.bWeatherPending) {
            w.WeatherRequestPhase = 1;
            w.bWeatherPending = true; // the observation is due at the next tick
        }
    } else {
        const QString reply = fetcher.GetURLIE(observationUrl);
        w.bWeatherPending = !GetWeather2(ctx, fetcher, reply, false);
        // Back to the forecast, with the pending flag now false: this round is complete.
        if (!w.bWeatherPending)
            w.WeatherRequestPhase = 0;
    }
}

} // namespace

QString CacheBustNumber(QRandomGenerator &random)
{
    QString digits = NumberText(float(random.generateDouble()));
    digits.remove(QLatin1Char(',')).remove(QLatin1Char('.'));
    return digits;
}

QString DayForecastAddress(const SettingsVars &set, const QDateTime &now, const QString &cacheBust)
{
    // On March 31, 17:59 still starts at March 31, and 18:00 starts at April 1.
    const QDate start = now.time().hour() < 18 ? now.date() : now.date().addDays(1);
    const QString path = QStringLiteral("/forecasts/xml/SOAP_server/ndfdSOAPclientByDay.php?lat=") +
                         queryValue(set.Latitude) + QStringLiteral("&lon=") +
                         queryValue(host::requestLongitudeText(set.Longitude)) +
                         QStringLiteral("&format=24+hourly&startDate=") + start.toString(QStringLiteral("yyyy-MM-dd")) +
                         QStringLiteral("&numDays=5&Submit=Submit") + QStringLiteral("&cachebust=") + cacheBust;
    return SiteAddress(set.ForecastSite, path);
}

// The station code becomes part of the path, so it is encoded too: a "/" in it cannot add a path
// level.
QString ObservationAddress(const SettingsVars &set, const QString &cacheBust)
{
    return SiteAddress(set.ObservationSite, QStringLiteral("/data/current_obs/") + queryValue(set.myACCID) +
                                                QStringLiteral(".xml?cachebust=") + cacheBust);
}

void GetWeather(PluginContext &ctx, WeatherFetcher &fetcher)
{
    int step = 10;
    try {
        const QDateTime now = ctx.now();
        // Seeded from the clock, so each call normally builds new addresses. A poll may therefore
        // name another number than the call that started the request, which works because fetched
        // text is not matched to its address.
        QRandomGenerator random(quint32(now.toMSecsSinceEpoch()));
        const QString forecastUrl = DayForecastAddress(ctx.settings, now, CacheBustNumber(random));
        const QString observationUrl = ObservationAddress(ctx.settings, CacheBustNumber(random));
        step = 20;
        QFile override(QDir(ctx.hs->GetAppPath()).filePath(QStringLiteral("Data/VorlantaGetWeatherIn.txt")));
        if (override.exists()) {
            // An override that exists but cannot be opened ends the call as a logged error; no
            // other route is tried in its place.
            if (!override.open(QIODevice::ReadOnly))
                throw VbError(VbError::PathFileAccess, override.fileName());
            const QString text = DocumentText(override.readAll());
            if (!text.isEmpty())
                GetWeather2(ctx, fetcher, text, true);
            return;
        }
        step = 30;
        // Checked before the site setting, so with both on only the file is read.
        if (ctx.settings.UseWeatherXMLFile) {
            GetWeather2(ctx, fetcher, WeatherXML(ctx), false);
            return;
        }
        step = 40;
        if (ctx.settings.UseWeatherXMLSite)
            siteStep(ctx, fetcher, forecastUrl, observationUrl);
    } catch (const std::exception &e) {
        // The step tells where it failed: 10 building addresses, 20 override, 30 XML file, 40
        // site.
        LogMessage(ctx, kLogSource, QStringLiteral("GetWeather"), e, step);
    }
}
