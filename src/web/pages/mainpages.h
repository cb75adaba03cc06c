#pragma once
// The main pages as the page frame calls them: the trends page
// (trendspage.h), the groups page (groupspage.h) and the forecast page
// (forecastpage.h), whose entry keeps the page state that lasts between
// requests.

#include "core/services/webpages.h"
#include "web/framework/pageentry.h"

struct PluginContext;

class MainPages final : public WebPages
{
public:
    explicit MainPages(PluginContext &ctx);

    void Temperature_ASP() override;
    QString TemperatureGroup_ASP() override;
    QString ForecastPage(host::WebRequest &request, host::WebResponse &response) override;

private:
    PluginContext &m_ctx;
    PageEntry m_forecast;
};
