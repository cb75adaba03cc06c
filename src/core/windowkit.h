#pragma once
// The plug-in's windows as the rest of the plug-in reaches them: the setup
// window, the data monitor window and the busy window. Only the window kit
// makes them (src/ui/windows/widgetkit.h, the one part of the service built
// on Qt Widgets); the program loads it when a window can be seen (a display,
// or --setup) and hands it to the plug-in in ctx.services.windows.
//
// Without a kit the plug-in runs the same, without windows: the busy
// window's stop flag is still cleared, the data monitor's texts are still
// kept (its load still switches EchoOn on), and an opening of the setup or
// the data monitor window is refused with a log line.

#include <QString>
#include <memory>

class SerialServices;
class SetupServices;
struct PluginContext;

// The busy window of a long operation (database thinning, compaction,
// restore): progress text and a stop button that sets ctx.core.BusyStop.
class BusyView
{
public:
    virtual ~BusyView() = default;
    virtual void setBusyText(const QString &text) = 0;
    virtual QString busyText() const = 0;
    virtual void setStopEnabled(bool enabled) = 0;
    virtual void showWindow() = 0;
};

// The data monitor window "1-Wire Data Monitor Window", as the serial
// services drive it (they keep its texts; serial/serialboards.h).
class EchoView
{
public:
    virtual ~EchoView() = default;
    // The window's load routine: command list of this moment, EchoOn on.
    virtual void Form_Load() = 0;
    // Modal: returns when it is closed (shown without waiting where nobody
    // could close it).
    virtual void showWindow(bool modal) = 0;
    virtual void hideWindow() = 0;
    virtual bool isShown() const = 0;
    // "Freeze Data Window" ticked.
    virtual bool frozen() const = 0;
    virtual void ScrollEchoWindows() = 0;
    virtual void showCommData(const QString &text) = 0;
    virtual void showCommStatus(const QString &text) = 0;
    virtual void setCommandStep(const QString &text) = 0;
    virtual void setSendString(const QString &text) = 0;
    virtual void setCrLf(bool ticked) = 0;
};

class WindowKit
{
public:
    virtual ~WindowKit() = default;
    virtual std::unique_ptr<SetupServices> makeSetupWindow(PluginContext &ctx) = 0;
    virtual std::unique_ptr<EchoView> makeEchoWindow(PluginContext &ctx, SerialServices &boards) = 0;
    // Throws what the host's ForceFront throws.
    virtual std::unique_ptr<BusyView> makeBusyWindow(PluginContext &ctx) = 0;
};

// Loads the busy window of an operation (not shown): ctx.core.BusyStop is
// cleared; nullptr without a kit. Throws what the window's loading throws.
std::unique_ptr<BusyView> LoadBusy(PluginContext &ctx);

// The application property the program sets when it has no display.
inline constexpr char kNoDisplayProperty[] = "vorlantaNoDisplay";
