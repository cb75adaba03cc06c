#pragma once
// Triggers and device control as the rest of the plug-in calls them,
// including the members of hspi that this subsystem answers for the host.
//
// The factory makeControlServices() is defined in controlservices.cpp. The
// trigger evaluation, the monitored action cycle and the action status
// devices are reached through ActionCycle (control/actioncycle.h).

#include <QString>
#include <QVariant>
#include <memory>

namespace host {
class FormControls;
}
class ActionCycle;
struct PluginContext;

class ControlServices
{
public:
    virtual ~ControlServices() = default;

    // Members of hspi, arguments as the host passes them.
    virtual void SetIO(const QVariant &dv, const QString &hc, const QString &DeviceCode, qint16 iCommand,
                       qint16 brightness, qint16 data1, qint16 data2) = 0;
    virtual bool SupportsTriggerUI() = 0;
    virtual bool SupportsActionUI() = 0;
    virtual QString TriggerUI(const QVariant &trigger_String) = 0;
    virtual QString TriggerUIFormat(const QString &trig) = 0;
    virtual void ModifyTriggerUI(host::FormControls &controls) = 0;
    virtual QVariant ValidateTriggerUI(const QString &trigstr) = 0;
    virtual QString ActionUI(const QString &trigger_String) = 0;
    virtual void ModifyActionUI(host::FormControls &controls) = 0;
    virtual QString ActionUIFormat(const QString &Action) = 0;
    virtual QString CustomActionDialogUI(const QVariant &action_string) = 0;
    virtual QString ValidateActionUI(const QString &trigstr) = 0;
    virtual QString OnlyDeviceCode(const QString &sDeviceAndName) = 0;
    virtual void TriggerAction(const QString &actionstr) = 0;
    virtual void TriggerActionLogic(const QString &actionstr, const QString &EventName) = 0;
    virtual void CheckTrigger(const QString &DeviceCode) = 0;
    virtual void CheckTemperatureTrigger() = 0;
    virtual void SetRelays(const QString &OnOff) = 0;

    // Reads the plug-in's triggers from the host's events; true when their
    // number changed.
    virtual bool GetPluginTriggers() = 0;
    // Evaluates every trigger and fires the matching ones (also after every
    // stored script row).
    virtual void EvaluateTemperatureTrigger() = 0;
    // The value of a calculation text (the expression devices of the
    // periodic row); 0 after a logged failure.
    virtual float Expression(const QString &text) = 0;
    // One step of every monitored device action.
    virtual void EvaluateDeviceAction() = 0;
    // Refreshes or creates the status devices of the plug-in's event actions.
    virtual void CreateActionStatusDevices() = 0;
    // A host status change of a device; on/off devices are passed on and logged.
    virtual void CheckDeviceEvent(const QString &deviceCode, qint32 status) = 0;
};

std::unique_ptr<ControlServices> makeControlServices(PluginContext &ctx);
// The same with another action cycle (tests observe what the actions call).
std::unique_ptr<ControlServices> makeControlServices(PluginContext &ctx, std::unique_ptr<ActionCycle> cycle);
