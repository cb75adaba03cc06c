// The control subsystem as the plug-in core calls it. Device commands, the
// trigger and action forms and running an action are answered here; the
// monitored action cycle and the action status devices are bound to their
// routines; the trigger table, trigger evaluation and device change events
// are built separately and, until then, do nothing here.
#include "control/controlservices.h"

#include "control/actioncycle.h"
#include "control/actionstring.h"
#include "control/actionstartup.h"
#include "control/actionui.h"
#include "control/devicecommands.h"
#include "control/monitoredactions.h"
#include "control/triggeraction.h"
#include "control/triggerui.h"

namespace {

class Control : public ControlServices
{
public:
    Control(PluginContext &ctx, std::unique_ptr<ActionCycle> cycle) : m_ctx(ctx), m_cycle(std::move(cycle)) {}

    void SetIO(const QVariant &, const QString &hc, const QString &DeviceCode, qint16 iCommand, qint16 brightness,
               qint16, qint16) override
    {
        ::SetIO(m_ctx, *m_cycle, hc, DeviceCode, iCommand, brightness);
    }
    bool SupportsTriggerUI() override { return ::SupportsTriggerUI(m_ctx); }
    bool SupportsActionUI() override { return ::SupportsActionUI(m_ctx); }
    QString TriggerUI(const QVariant &) override { return ::TriggerUI(m_ctx); }
    QString TriggerUIFormat(const QString &trig) override { return ::TriggerUIFormat(m_ctx, trig); }
    void ModifyTriggerUI(host::FormControls &controls) override { ::ModifyTriggerUI(m_ctx, controls); }
    QVariant ValidateTriggerUI(const QString &trigstr) override { return ::ValidateTriggerUI(m_ctx, trigstr); }
    QString ActionUI(const QString &) override { return ::ActionUI(m_ctx); }
    void ModifyActionUI(host::FormControls &controls) override { ::ModifyActionUI(m_ctx, controls); }
    // A too short action text fails the host's call (VbError).
    QString ActionUIFormat(const QString &Action) override { return ::ActionUIFormat(Action); }
    // No custom dialog; every action is accepted.
    QString CustomActionDialogUI(const QVariant &) override { return QString(); }
    QString ValidateActionUI(const QString &) override { return QString(); }
    QString OnlyDeviceCode(const QString &sDeviceAndName) override { return ::OnlyDeviceCode(sDeviceAndName); }
    void TriggerAction(const QString &actionstr) override { ::TriggerAction(m_ctx, *m_cycle, actionstr); }
    void TriggerActionLogic(const QString &actionstr, const QString &EventName) override
    {
        ::TriggerActionLogic(m_ctx, *m_cycle, actionstr, EventName);
    }

    void EvaluateDeviceAction() override { ::EvaluateDeviceAction(m_ctx, *m_cycle); }
    void CreateActionStatusDevices() override { ::CreateActionStatusDevices(m_ctx, *m_cycle, *this); }

    // Not built yet: trigger checks for scripts, relay script commands,
    // the trigger table and evaluation and device-change events.
    void CheckTrigger(const QString &) override {}
    void CheckTemperatureTrigger() override {}
    void SetRelays(const QString &) override {}
    bool GetPluginTriggers() override { return false; }
    void EvaluateTemperatureTrigger() override {}
    void CheckDeviceEvent(const QString &, qint32) override {}

private:
    PluginContext &m_ctx;
    std::unique_ptr<ActionCycle> m_cycle;
};

} // namespace

std::unique_ptr<ControlServices> makeControlServices(PluginContext &ctx)
{
    return makeControlServices(ctx, makeActionCycle(ctx));
}

std::unique_ptr<ControlServices> makeControlServices(PluginContext &ctx, std::unique_ptr<ActionCycle> cycle)
{
    return std::make_unique<Control>(ctx, std::move(cycle));
}
