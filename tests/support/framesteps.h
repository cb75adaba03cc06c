#pragma once
// Page frame steps for tests that run pages through the frame without the
// web framework service. By default they leave the web state as the test set
// it: no web settings are read, no security check runs, the client is no
// touchscreen, a wait is not prepared. A test replaces a step by setting its
// function.
//
//   ScriptedFrameSteps frame;            // a member of the fixture
//   ctx.web.frameSteps = &frame;
//   frame.onSecurity = [](PluginContext &c) { ... };

#include "web/framework/framesteps.h"

#include <QVariant>
#include <functional>

class ScriptedFrameSteps : public PageFrameSteps
{
public:
    std::function<void(PluginContext &)> onMisc = [](PluginContext &) {};
    std::function<void(PluginContext &)> onSecurity = [](PluginContext &) {};
    std::function<QVariant(PluginContext &)> onHeader = [](PluginContext &) { return QVariant(false); };
    std::function<void(CWaitNDispatch &)> onPrepareWait = [](CWaitNDispatch &) {};

    void XStartMiscFunctionsASP(PluginContext &ctx) override { onMisc(ctx); }
    void XSecurityCheck(PluginContext &ctx) override { onSecurity(ctx); }
    QVariant xStartHeaderASP(PluginContext &ctx) override { return onHeader(ctx); }
    void PrepareWait(CWaitNDispatch &wait) override { onPrepareWait(wait); }
};
