#pragma once
// Web page framework state shared with the core.

#include "platform/host/api/hostapi.h"

#include <QString>

struct WebState
{
    // Request and response of the page request in service (none between
    // requests). Owned by the host.
    host::WebRequest *gRequest = nullptr;
    host::WebResponse *gResponse = nullptr;

    // Page requests in service and the most allowed at once.
    qint32 gPendingPageRequests = 0;
    qint32 MaxPendingPageRequests = 1;

    // The HTML row of page links shown by the page headers; built with the
    // host menu, empty while the menu is switched off.
    QString MenuLinkBar;
};
