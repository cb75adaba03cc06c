#pragma once
// Loading the plug-in's triggers from the host's events into
// ControlState::PluginTrigger, and the test that decides when to reload.
//
// A trigger is an event whose trigger name is "Temperature Controls" and
// whose sensor field names a device ("R5: Upstairs Temperature"). A load
// that finds a different number of triggers than the load before resets
// the state of every trigger: each counts as already fired with its
// conditions not holding, so nothing fires merely because the table was
// read. A load with the same number (the user edited one) keeps all state.

#include <QDateTime>
#include <QStringList>

struct PluginContext;

// The trigger clock: ctx.now() to the whole second, so that "later than"
// compares whole seconds.
QDateTime TriggerNow(PluginContext &ctx);

// Reloads the table; true when the trigger states were reset. Failures are
// logged (" GetPluginTriggers <type>") and end the load; what was read
// before stays.
bool GetPluginTriggers(PluginContext &ctx);

// The reload test: reloads when TriggersDirty is set or the host's event
// count differs from the one of the last load. A failing event count
// reaches the caller.
void ReloadTriggersIfStale(PluginContext &ctx);

// The names of the host's events, in the host's order and each once, whose
// trigger or action of this plug-in names the device code (any letter
// case): as a device field ("R20: Temperature Boiler") or as a word of a
// limit expression ("R20 - 5"). Host failures reach the caller.
QStringList EventsNamingDevice(PluginContext &ctx, const QString &code);
