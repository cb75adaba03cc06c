#pragma once
// What running an action and the device commands need of the conditional
// switching, the monitored action cycle and the action status devices.
// makeActionCycle() gives the plug-in's own (actioncycle.cpp); tests put a
// tracing one in its place.

#include <QString>
#include <memory>

struct PluginContext;

class ActionCycle
{
public:
    virtual ~ActionCycle() = default;

    // One half ("on" or "off") of one group: tests the condition on the
    // source against the limits and switches the device when it holds and
    // the device is not yet in that state; true when it switched.
    virtual bool DoAction(const QString &device, const QString &LL, const QString &UL, const QString &source,
                          const QString &condition, const QString &onOff, const QString &EventName) = 0;
    // Retires a row of a monitored entry, dropping the entry (and moving the
    // later ones down) when no row of mode 2 or 3 is left.
    virtual void RemoveMonitoredEvent(int index, int row, bool keep) = 0;
    // The code of the event's action status device, "" when there is none.
    virtual QString DeviceExistsByEventName(const QString &EventName) = 0;
    // Makes the event's action status device; its code ("" when none made).
    virtual QString CreateDeviceActionStatusDevice(const QString &EventName) = 0;
    // The action status text; five empty texts give the inactive text.
    virtual QString FormatActionDevice(const QString &LL, const QString &UL, const QString &source,
                                       const QString &value, const QString &device) = 0;
};

std::unique_ptr<ActionCycle> makeActionCycle(PluginContext &ctx);
