// Stand-in weather and external data: no source is read, reports are empty.
// Deleted when the weather subsystem is built.
#include "weather/weatherservices.h"

namespace {

class WeatherStandIn : public WeatherServices
{
public:
    void GetWeather() override {}
    void GetCSVData(int) override {}
    void DoCSVMap(int) override {}
    void MapCSVFiles(const QString &) override {}
    QString PositionlessWeatherData() override { return QString(); }
    QString CompleteWeatherReport(const QString &, const QString &) override { return QString(); }
};

} // namespace

std::unique_ptr<WeatherServices> makeWeatherServices(PluginContext &)
{
    return std::make_unique<WeatherStandIn>();
}
