#pragma once
// The page frame's own native header steps (web settings, security check,
// client check) and the preparation of a page request's wait, as the frame
// calls them. This class runs this folder's routines; makeWebServices
// installs one in ctx.web.frameSteps. Tests derive from it and replace single
// steps (a security check that refuses, a wait with a clock). A frame without
// steps installed fails its request (VbError ObjectNotSet), logged by the
// page entry.
//
// The page modules themselves are reached through the WebPages and
// SetupWebPages services (core/services/).

#include <QVariant>

struct PluginContext;
class CWaitNDispatch;

class PageFrameSteps
{
public:
    virtual ~PageFrameSteps() = default;

    // Native header steps, in the order the frame runs them: the web
    // settings (websettings.h), the security check (security.h) and the
    // client check, which answers anything convertible to a Boolean: true
    // for a touchscreen client.
    virtual void XStartMiscFunctionsASP(PluginContext &ctx);
    virtual void XSecurityCheck(PluginContext &ctx);
    virtual QVariant xStartHeaderASP(PluginContext &ctx);

    // Prepares the wait object of a page request that waits for an earlier
    // one. A wait on the event loop needs nothing; tests give it a clock and
    // a blocking step.
    virtual void PrepareWait(CWaitNDispatch &wait);
};
