#pragma once
// The members of a plug-in the host calls for its events and device
// commands: the trigger and action forms, their sentences and checks,
// running an action, and a command for one of the plug-in's devices. The
// program hands the host an adapter over the plug-in object; tests hand
// fakes.
//
// Forms are the plug-in's form descriptions (formcontrollist.h). A Validate
// member answers "" when the string may be stored, else the text to show.

#include "platform/host/api/formcontrols.h"

#include <QString>

namespace host {

class EventPlugin
{
public:
    virtual ~EventPlugin() = default;
    virtual QString Name() = 0;

    virtual bool SupportsTriggerUI() = 0;
    virtual bool SupportsActionUI() = 0;
    virtual QString TriggerUI() = 0;
    virtual void ModifyTriggerUI(FormControls &controls) = 0;
    virtual QString TriggerUIFormat(const QString &trigger) = 0;
    virtual QString ValidateTriggerUI(const QString &trigger) = 0;
    virtual QString ActionUI() = 0;
    virtual void ModifyActionUI(FormControls &controls) = 0;
    virtual QString ActionUIFormat(const QString &action) = 0;
    virtual QString ValidateActionUI(const QString &action) = 0;

    // Runs one action of the event the host is running (GetLastEvent).
    virtual void TriggerAction(const QString &action) = 0;
    // A command for the plug-in's device: 2 on, 3 off, 19 a level or a
    // value-list entry (brightness).
    virtual void SetIO(int ref, const QString &hc, const QString &unit, int command, int brightness) = 0;
};

} // namespace host
