#pragma once
// Web page framework state shared with the core.

#include "core/valueclasses.h"
#include "platform/host/api/hostapi.h"
#include "web/framework/nativewebstate.h"

#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

class PageTemplateEngine;
class PageFrameSteps;

struct WebState
{
    // Request and response of the page request in service (none between
    // requests). Owned by the host.
    host::WebRequest *gRequest = nullptr;
    host::WebResponse *gResponse = nullptr;

    // Page requests in service and the most allowed at once.
    qint32 gPendingPageRequests = 0;
    // When the page being served was asked for, if it was held first
    // (CLOCK_MONOTONIC ns; 0: now): its reads' bound counts from then.
    long long PageAskedNs = 0;
    // Counted requests whose entries are on the call stack now, the one
    // counting itself in included. Requests nest on the one thread: an
    // earlier request on the stack ends only after the one that starts
    // inside it, so a request waits only for requests in service beside it
    // (gPendingPageRequests above this), never for those beneath it.
    qint32 PageRequestsOnStack = 0;
    // A request is waiting for an earlier one (its wait serves the event
    // loop); requests arriving meanwhile do not wait behind it.
    bool WaitingForPriorService = false;
    qint32 MaxPendingPageRequests = 1;

    // The HTML row of page links shown by the page headers; built with the
    // host menu, empty while the menu is switched off.
    QString MenuLinkBar;

    // The current page's client is a touch-screen client.
    bool gTouchscreenClient = false;

    // State of the plug-in's own rendering of the host's include pages.
    NativeWebState native;

    // Runs a function of the host's include pages loaded into the page
    // script engine (header mode 1): name, arguments -> result text. Unset
    // while no engine is loaded; a call then fails.
    std::function<QString(const QString &, const QVariantList &)> PageScriptRun;

    // Page state of the request in service; every request replaces it.
    // The trends page's buffer exists only while a page is being built.
    std::unique_ptr<FastString> gTrendPageBuffer;
    QString gRemoteAddr;
    qint16 gScreenIndex = 0;
    QString gCurrentPage;
    QString gPreviousPage;

    // The host's include pages as templates (header mode 1), loaded once.
    std::shared_ptr<PageTemplateEngine> PageScript;
    bool PageScriptBuilt = false;

    // The frame's header steps and wait preparation (framesteps.h);
    // makeWebServices installs its own.
    PageFrameSteps *frameSteps = nullptr;
};
