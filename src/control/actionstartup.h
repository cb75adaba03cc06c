#pragma once
// After a start the monitored-event table is empty while the action status
// devices kept their state in the host. CreateActionStatusDevices collects
// the plug-in's event actions, makes sure each has its status device, runs
// again every action whose status device was left on (which registers its
// monitored rows anew) and ends every action whose status device was off.
//
// On newer hosts the list of actions comes from the host script
// "VorlantaActions.vb": the plug-in sets [Temperature] TemperationAction to
// "Waiting" in Vorlanta.ini, runs the script and looks up to ten times, a
// second apart, for "Done"; the script writes one entry per event into
// [TemperatureActions]: key the event name, value the action text as two
// hexadecimal digits per character.

#include <QString>

struct PluginContext;
class ActionCycle;
class ControlServices;

// `plugin` answers TriggerActionLogic and SetIO, as the plug-in object does.
// On newer hosts a call made while ActionStatusDevicesPending is set returns
// at once (the first control-timer tick does the work).
void CreateActionStatusDevices(PluginContext &ctx, ActionCycle &cycle, ControlServices &plugin);

// The characters whose codes the pairs of hexadecimal digits give ("5231"
// is "R1"); a single digit left at the end is ignored, other characters
// count as 0.
QString HexToText(PluginContext &ctx, const QString &text);
