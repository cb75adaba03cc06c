#include "web/pages/mainpages.h"

#include "web/pages/forecastpage.h"
#include "web/pages/groupspage.h"
#include "web/pages/trendspage.h"

MainPages::MainPages(PluginContext &ctx) : m_ctx(ctx), m_forecast(ForecastPageEntry()) {}

void MainPages::Temperature_ASP()
{
    ::Temperature_ASP(m_ctx);
}

QString MainPages::TemperatureGroup_ASP()
{
    return ::TemperatureGroup_ASP(m_ctx);
}

QString MainPages::ForecastPage(host::WebRequest &request, host::WebResponse &response)
{
    return m_forecast(m_ctx, request, response);
}
