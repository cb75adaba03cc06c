#pragma once
// The window kit on Qt Widgets: the setup window (with Qt's message boxes
// and colour dialog), the data monitor window and the busy window. It keeps
// no state; a process that shows windows runs a QApplication.
//
// The program reaches it through windowmodule.h, loaded at run time; the
// tests link it and hand it to their context (ctx.services.windows).

#include "core/windowkit.h"

class WidgetWindowKit : public WindowKit
{
public:
    std::unique_ptr<SetupServices> makeSetupWindow(PluginContext &ctx) override;
    std::unique_ptr<EchoView> makeEchoWindow(PluginContext &ctx, SerialServices &boards) override;
    std::unique_ptr<BusyView> makeBusyWindow(PluginContext &ctx) override;
};
