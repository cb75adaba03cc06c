/*
 * Passes each setup page request on to the free function of the same name, adding the plugin
 * context the object holds, and returns that function's text unchanged. The leading :: is needed:
 * without it the name would find the member itself, which takes no context, and the call would not
 * compile. Nothing is caught here, so an exception from a page function reaches the caller.
 */
#include "web/setup/setuppages.h"

#include "web/setup/databasepage.h"
#include "web/setup/devicesfilespage.h"
#include "web/setup/displaypage.h"
#include "web/setup/forecastpage.h"
#include "web/setup/interfacepage.h"
#include "web/setup/sensorspage.h"
#include "web/setup/temp0xpage.h"

QString SetupPages::StatusPage(host::WebRequest &request, host::WebResponse &response)
{
    return ::StatusPage(m_ctx, request, response);
}

QString SetupPages::InterfacePage(host::WebRequest &request, host::WebResponse &response)
{
    return ::InterfacePage(m_ctx, request, response);
}

QString SetupPages::ForecastUIPage(host::WebRequest &request, host::WebResponse &response)
{
    return ::ForecastUIPage(m_ctx, request, response);
}

QString SetupPages::DevicesPage(host::WebRequest &request, host::WebResponse &response)
{
    return ::DevicesPage(m_ctx, request, response);
}

QString SetupPages::Temp0xPage(host::WebRequest &request, host::WebResponse &response)
{
    return ::Temp0xPage(m_ctx, request, response);
}

QString SetupPages::DisplayPage(host::WebRequest &request, host::WebResponse &response)
{
    return ::DisplayPage(m_ctx, request, response);
}

QString SetupPages::DatabaseUIPage(host::WebRequest &request, host::WebResponse &response)
{
    return ::DatabaseUIPage(m_ctx, request, response);
}
