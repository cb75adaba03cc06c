#pragma once
// The setup window as the rest of the plug-in calls it.
//
// The factory makeSetupServices() (core/windowkit.cpp) makes the setup
// window (setupwindowservices.h) through the window kit at its first
// opening, and refuses the opening without a kit.

#include <QString>
#include <memory>

struct PluginContext;

class SetupServices
{
public:
    virtual ~SetupServices() = default;

    // Shows the setup window Dialog. Modal: returns when it is closed;
    // modeless: returns once it is shown.
    virtual void showDialog(bool modal) = 0;
    // Unloads the window (shutdown); nothing when it is not loaded.
    virtual void unloadDialog() = 0;
    // Caption of the T05ID label of a sensor row (the mission window writes
    // the new mission profile there when it closes).
    virtual void setT05IDCaption(int row, const QString &caption) = 0;
};

std::unique_ptr<SetupServices> makeSetupServices(PluginContext &ctx);
