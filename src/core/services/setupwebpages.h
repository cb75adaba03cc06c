#pragma once
// The setup pages as the page frame calls them, one entry per page. The
// frame reaches them only through this interface; the setup pages register
// their implementation from above (SetupPages, web/setup/setuppages.h);
// tests install fakes.

#include <QString>

namespace host {
class WebRequest;
class WebResponse;
}

class SetupWebPages
{
public:
    virtual ~SetupWebPages() = default;

    virtual QString StatusPage(host::WebRequest &request, host::WebResponse &response) = 0;
    virtual QString InterfacePage(host::WebRequest &request, host::WebResponse &response) = 0;
    virtual QString ForecastUIPage(host::WebRequest &request, host::WebResponse &response) = 0;
    virtual QString DevicesPage(host::WebRequest &request, host::WebResponse &response) = 0;
    virtual QString Temp0xPage(host::WebRequest &request, host::WebResponse &response) = 0;
    virtual QString DisplayPage(host::WebRequest &request, host::WebResponse &response) = 0;
    virtual QString DatabaseUIPage(host::WebRequest &request, host::WebResponse &response) = 0;
};
