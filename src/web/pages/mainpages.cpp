#include "web/pages/mainpages.h"

#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "platform/database/connectionpool.h"
#include "web/pages/forecastpage.h"
#include "web/pages/groupspage.h"
#include "web/pages/trendspage.h"

MainPages::MainPages(PluginContext &ctx) : m_ctx(ctx), m_forecast(ForecastPageEntry()) {}

// A page's reads go on while a busy server works on them, up to the page's
// bound; then the page says the database is busy.
void MainPages::Temperature_ASP()
{
    const dbaccess::ServerPatience patience(vorlanta::db::ServerConnections(m_ctx), dbaccess::Patience::PageRead,
                                           m_ctx.web.PageAskedNs);
    ::Temperature_ASP(m_ctx);
}

QString MainPages::TemperatureGroup_ASP()
{
    const dbaccess::ServerPatience patience(vorlanta::db::ServerConnections(m_ctx), dbaccess::Patience::PageRead,
                                           m_ctx.web.PageAskedNs);
    return ::TemperatureGroup_ASP(m_ctx);
}

QString MainPages::ForecastPage(host::WebRequest &request, host::WebResponse &response)
{
    const dbaccess::ServerPatience patience(vorlanta::db::ServerConnections(m_ctx), dbaccess::Patience::PageRead,
                                           m_ctx.web.PageAskedNs);
    return m_forecast(m_ctx, request, response);
}
