// The control subsystem as the plug-in core calls it. Device commands, the
// trigger and action forms and running an action are answered here; the
// trigger table and evaluation, device change events, the monitored action
// cycle and the action status devices are bound to their routines here.
#include "core/services/controlservices.h"

#include "core/plugincontext.h"

#include "control/actioncycle.h"
#include "control/actionstring.h"
#include "control/actionstartup.h"
#include "control/actionui.h"
#include "control/devicecommands.h"
#include "control/deviceevents.h"
#include "control/expression.h"
#include "control/monitoredactions.h"
#include "control/triggeraction.h"
#include "control/triggerevaluation.h"
#include "control/triggertable.h"
#include "control/triggerui.h"

namespace {

class Control : public ControlServices
{
public:
    Control(PluginContext &ctx, std::unique_ptr<ActionCycle> cycle) : m_ctx(ctx), m_cycle(std::move(cycle))
    {
        // Limit expressions of actions and of the periodic row's computed
        // devices go through the one expression engine.
        ctx.control.Expression = ::Expression;
    }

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

    void CheckTrigger(const QString &dc) override { ::CheckTrigger(m_ctx, dc); }
    void CheckTemperatureTrigger() override { ::CheckTemperatureTrigger(m_ctx); }
    void SetRelays(const QString &onOff) override { ::SetRelays(m_ctx, onOff); }
    bool GetPluginTriggers() override { return ::GetPluginTriggers(m_ctx); }
    void EvaluateTemperatureTrigger() override { ::EvaluateTemperatureTrigger(m_ctx); }
    float Expression(const QString &text) override { return ::Expression(m_ctx, text); }
    void CheckDeviceEvent(const QString &dc, qint32 status) override { ::CheckDeviceEvent(m_ctx, dc, qint16(status)); }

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
