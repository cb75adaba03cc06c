#pragma once
// The web page framework as the rest of the plug-in calls it: the page
// entries of hspi and the two link objects given to the host.
//
// makeWebServices() (webservices.cpp) builds the framework and installs its
// own header steps (web/framework/framesteps.h, in ctx.web.frameSteps); the page modules
// it calls are the WebPages and SetupWebPages services (core/services/).

#include "platform/host/api/hostapi.h"

#include <QString>
#include <memory>

struct PluginContext;

class WebServices
{
public:
    virtual ~WebServices() = default;

    // Page entries: the host's request and response in, the page text out.
    virtual QString TemperatureAsp(host::WebRequest &RequestObject, host::WebResponse &responseObject) = 0;
    virtual QString TemperatureGroupAsp(host::WebRequest &RequestObject, host::WebResponse &responseObject) = 0;
    virtual QString ForecastASP(host::WebRequest &RequestObject, host::WebResponse &responseObject) = 0;

    // The link objects the start-up fills and registers with the host; each
    // answers with a page that sends the browser's parent window to its link.
    virtual host::WebLink &HSLink() = 0;
    virtual host::WebLink &ConfigLink() = 0;

    // Registers the page entries' paths ("/Temperature.asp" and the groups
    // and forecast pages) with the host's web server; called where the
    // start-up registers the link objects.
    virtual void RegisterPages(host::HsApplication &hs) = 0;
};

std::unique_ptr<WebServices> makeWebServices(PluginContext &ctx);
