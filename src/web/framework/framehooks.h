#pragma once
// The page frame's own native header steps (web settings, security check,
// client check) and the preparation of a page request's wait. They are
// routines of this folder; makeWebServices installs them, and tests replace
// single steps (a security check that refuses, a wait with a clock). Until
// then the header steps do nothing (the client is no touchscreen).
//
// The page modules themselves are reached through the WebPages and
// SetupWebPages services (core/services/).

#include "platform/host/api/hostapi.h"

#include <QString>
#include <QVariant>
#include <functional>

struct PluginContext;
class CWaitNDispatch;

// A page module taking the request and response of the page in service.
using PageEntry = std::function<QString(PluginContext &, host::WebRequest &, host::WebResponse &)>;

struct FrameHooks
{
    // Native header step, in the order the frame runs them.
    std::function<void(PluginContext &)> XStartMiscFunctionsASP = [](PluginContext &) {};
    std::function<void(PluginContext &)> XSecurityCheck = [](PluginContext &) {};
    // Anything convertible to a Boolean: true for a touchscreen client.
    std::function<QVariant(PluginContext &)> xStartHeaderASP = [](PluginContext &) { return QVariant(false); };

    // Prepares the wait object of a page request that waits for an earlier
    // one (tests give it a clock and a blocking step).
    std::function<void(CWaitNDispatch &)> PrepareWait = [](CWaitNDispatch &) {};
};
