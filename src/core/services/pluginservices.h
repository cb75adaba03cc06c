#pragma once
// What the plug-in's own wiring does for the subsystems: the process
// priority, the debug file, the folders on the way to a file, and the timers
// and host-event receiver of the hidden timer form. The settings load decides
// *when* each runs (its order is part of its contract) and the bus asks for
// an early fast poll; the implementation decides *how*. Never given secrets.
//
// Implemented by FormServices (core/formservices.h); tests install fakes.

#include <QString>

namespace host { class HostEventSink; }

class PluginServices
{
public:
    virtual ~PluginServices() = default;

    // Raise the plug-in's process to a priority class (0x8000, above
    // normal); called at every load while NormalPriority is off.
    virtual void SetProcessPriority(qint32 priorityClass) = 0;
    // Start a new debug file (or drop the current one); records
    // DebugLog || DebugLog2 in CoreState::DebugLogOpen.
    virtual void OpenDebugLogFile() = 0;
    // Create the missing folders on the way to a file path.
    virtual void CreateFolders(const QString &filePath) = 0;
    // Interval of the control timer (triggers and monitored actions).
    virtual void setControlTimerInterval(int milliseconds) = 0;
    // Interval and state of the CK1610 poll timer; milliseconds is 0 when
    // the caller only disables it (the interval then stays as it is).
    virtual void setCK1610Timer(int milliseconds, bool enabled) = 0;
    // Interval and state of the fast 1-Wire switch poll timer.
    virtual void setSwitchPollTimer(int milliseconds, bool enabled) = 0;
    // The receiver of host events (the timer form) given to RegisterEventCB.
    virtual host::HostEventSink *eventSink() = 0;
};
