// Binds the weather service interface to this folder's routines, and wires
// the weather hooks of the database logging and the upload sender.
#include "core/services/weatherservices.h"

#include "core/plugincontext.h"
#include "weather/aprsreport.h"
#include "weather/csvsources.h"
#include "weather/geturlclass.h"
#include "weather/siteaveraging.h"
#include "weather/spawnedfetch.h"
#include "weather/tcpclient.h"
#include "weather/urlfetcher.h"
#include "weather/weatherfetch.h"
#include "weather/wuupload.h"

namespace {

// The fetch cycle's view of the one fetch object and the download stand-in.
class PluginFetcher : public WeatherFetcher
{
public:
    explicit PluginFetcher(PluginContext &ctx) : m_ctx(ctx) {}
    QString GetURLIE(const QString &url) override
    {
        // The fetch object is made on first use and kept in the shared state, so later calls reuse
        // it. CreateURLFetcher has to fill this pointer, because the next statement dereferences
        // it.
        if (!m_ctx.weather.URLFetcher)
            CreateURLFetcher(m_ctx);
        return m_ctx.weather.URLFetcher->GetURLIE(url);
    }
    // The leading :: selects the free function; without it the name would find this member.
    void GetSpawnedImage(const QString &url, const QString &file) override { ::GetSpawnedImage(m_ctx, url, file); }

private:
    PluginContext &m_ctx;
};

// Forwards each call to the free function of the same name, adding the context. It keeps a
// reference, so the context must outlive it.
class Weather : public WeatherServices
{
public:
    explicit Weather(PluginContext &ctx) : m_ctx(ctx), m_fetcher(ctx)
    {
        // The hook lives in the context and captures the context, not this object, so it does not
        // depend on this object's lifetime. Until it is set, UploadWU builds its address but sends
        // nothing.
        m_ctx.weather.SendWUData = [&ctx](const QString &url) { TCPClientForm(ctx).SendWUData(url); };
    }

    void GetWeather() override { ::GetWeather(m_ctx, m_fetcher); }
    void GetCSVData(int slot) override { ::GetCSVData(m_ctx, slot); }
    void DoCSVMap(int slot) override { ::DoCSVMap(m_ctx, slot); }
    void MapCSVFiles(const QString &definition) override { ::MapCSVFiles(m_ctx, definition); }
    QString PositionlessWeatherData() override { return ::PositionlessWeatherData(m_ctx); }
    QString CompleteWeatherReport(const QString &lat, const QString &lon) override
    {
        return ::CompleteWeatherReport(m_ctx, lat, lon);
    }
    void AverageSiteData() override { ::AverageSiteData(m_ctx); }
    void UploadWU() override { ::UploadWU(m_ctx); }

private:
    PluginContext &m_ctx;
    PluginFetcher m_fetcher;
};

} // namespace

std::unique_ptr<WeatherServices> makeWeatherServices(PluginContext &ctx)
{
    return std::make_unique<Weather>(ctx);
}
