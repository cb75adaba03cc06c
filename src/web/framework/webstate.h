#pragma once
// Web page framework state shared with the core.

#include "core/valueclasses.h"
#include "platform/host/api/hostapi.h"
#include "web/framework/framehooks.h"

#include <QString>
#include <memory>

class PageTemplateEngine;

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

    // Page state of the request in service; every request replaces it.
    // The trends page's buffer exists only while a page is being built.
    std::unique_ptr<FastString> gTrendPageBuffer;
    QString gRemoteAddr;
    qint16 gScreenIndex = 0;
    QString gCurrentPage;
    QString gPreviousPage;
    bool gTouchscreenClient = false;

    // The host's include pages as templates (header mode 1), loaded once.
    std::shared_ptr<PageTemplateEngine> PageScript;
    bool PageScriptBuilt = false;

    // Routines and page modules built elsewhere (see framehooks.h).
    FrameHooks frameHooks;
};
