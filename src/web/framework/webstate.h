#pragma once
// Web page framework state shared with the core.

#include "platform/host/api/hostapi.h"
#include "web/framework/nativewebstate.h"

#include <QString>
#include <QVariantList>
#include <functional>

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

    // The current page's client is a touch-screen client.
    bool gTouchscreenClient = false;

    // State of the plug-in's own rendering of the host's include pages.
    NativeWebState native;

    // Runs a function of the host's include pages loaded into the page
    // script engine (header mode 1): name, arguments -> result text. Unset
    // while no engine is loaded; a call then fails.
    std::function<QString(const QString &, const QVariantList &)> PageScriptRun;
};
