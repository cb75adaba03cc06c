#pragma once
// The main page modules as the page frame calls them: the trends page, the
// groups page and the forecast page. The frame reaches them only through
// this interface; the pages register their implementation from above
// (MainPages, web/pages/mainpages.h); tests install fakes.
//
// Page modules read the request of the page in service from ctx.web
// (gRequest, gResponse) as well as from their arguments.

#include <QString>

namespace host {
class WebRequest;
class WebResponse;
}

class WebPages
{
public:
    virtual ~WebPages() = default;

    // The trends page; writes its HTML into ctx.web.gTrendPageBuffer.
    virtual void Temperature_ASP() = 0;
    // The groups page.
    virtual QString TemperatureGroup_ASP() = 0;
    // The forecast page ("weather").
    virtual QString ForecastPage(host::WebRequest &request, host::WebResponse &response) = 0;
};
