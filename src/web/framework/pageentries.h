#pragma once
// The page entries of hspi and their guard.
//
// Page requests nest on the one thread (a request that comes in while an
// earlier one yields runs first), so the number in service is the nesting
// depth. A nested request waits, blocking, at most ten one-second steps for
// the earlier one; switching on unit 64 of the first plug-in house code
// releases it at once. Every new highest depth is logged.

#include "platform/host/api/hostapi.h"

#include <QString>

struct PluginContext;

QString TemperatureAsp(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response);
QString TemperatureGroupAsp(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response);
QString ForecastASP(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response);

// True when the wait gave up after its ten steps; false when the earlier
// request finished, the release device is on, or on an error.
bool WaitForPriorServiceComplete(PluginContext &ctx, qint32 level);

// The answer to a menu group link: a page that posts the group back to
// "/Temperature.asp" in the top window.
QString GroupLinkPage(const QString &link);
