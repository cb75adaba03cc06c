#pragma once
// The page entries of hspi and their guard.
//
// Page requests nest on the one thread (a request that comes in while an
// earlier one yields runs first), so the number in service is the nesting
// depth, and every new highest depth is logged. A request waits at most ten
// one-second steps for an earlier request in service beside it; switching
// on unit 64 of the first plug-in house code releases it at once. It never
// waits for the requests beneath it on the stack: they go on only once it
// has returned. On the one thread every request in service is beneath the
// one that starts, so a nested request is served at once.

#include "platform/host/api/hostapi.h"

#include <QString>

struct PluginContext;

QString TemperatureAsp(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response);
QString TemperatureGroupAsp(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response);
QString ForecastASP(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response);

// True when the wait gave up after its ten steps; false when the earlier
// request finished, none was in service beside the caller, the release
// device is on, or on an error.
bool WaitForPriorServiceComplete(PluginContext &ctx, qint32 level);

// The answer to a menu group link: a page that posts the group back to
// "/Temperature.asp" in the top window.
QString GroupLinkPage(const QString &link);
