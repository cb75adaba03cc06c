#pragma once
// Trigger and device control state primed by the start-up.

#include <QString>
#include <QStringList>

struct ControlState
{
    bool TriggerActionBusy = false;
    bool RemovingMonitoredEvent = false;
    // Number of trigger entries at the last load; -1 forces the first load.
    qint32 PriorTriggerUbound = -1;
    bool TriggersDirty = false;
    qint32 MonitoredEventCount = 0;
    // On newer hosts the action status devices wait for the control timer,
    // which clears this and creates them.
    bool ActionStatusDevicesPending = true;
    // Option texts of the action user interface.
    QStringList LimitCondition;
    QStringList ContinueOption;
};
