/*
 * Passes each call of the host's plug-in interface straight to the one hspi object, adapting
 * arguments and results where the two signatures differ; it keeps no state of its own.
 */
#pragma once
// The plug-in object as the host's events and device commands see it.

#include "plugin/hspi.h"
#include "platform/host/eventplugin.h"

class EventPluginAdapter : public host::EventPlugin
{
public:
    explicit EventPluginAdapter(hspi &plugin) : m_plugin(plugin) {}

    QString Name() override { return m_plugin.Name(); }
    bool SupportsTriggerUI() override { return m_plugin.SupportsTriggerUI(); }
    bool SupportsActionUI() override { return m_plugin.SupportsActionUI(); }
    // The host has no argument to give here, so the plug-in gets an empty variant, and ActionUI
    // likewise an empty string.
    QString TriggerUI() override { return m_plugin.TriggerUI(QVariant()); }
    void ModifyTriggerUI(host::FormControls &controls) override { m_plugin.ModifyTriggerUI(controls); }
    QString TriggerUIFormat(const QString &trigger) override { return m_plugin.TriggerUIFormat(trigger); }
    // The plug-in answers with a variant; an invalid one reaches the host as an empty string.
    QString ValidateTriggerUI(const QString &trigger) override { return m_plugin.ValidateTriggerUI(trigger).toString(); }
    QString ActionUI() override { return m_plugin.ActionUI(QString()); }
    void ModifyActionUI(host::FormControls &controls) override { m_plugin.ModifyActionUI(controls); }
    QString ActionUIFormat(const QString &action) override { return m_plugin.ActionUIFormat(action); }
    QString ValidateActionUI(const QString &action) override { return m_plugin.ValidateActionUI(action); }
    void TriggerAction(const QString &action) override { m_plugin.TriggerAction(action); }
    void SetIO(int ref, const QString &hc, const QString &unit, int command, int brightness) override
    {
        // Command and brightness must fit 16 bits, -32768 to 32767, to arrive unchanged.
        m_plugin.SetIO(QVariant(ref), hc, unit, qint16(command), qint16(brightness), 0, 0);
    }

private:
    // Not owned: the plug-in must outlive this adapter.
    hspi &m_plugin;
};
