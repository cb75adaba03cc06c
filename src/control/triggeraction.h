#pragma once
// Running an action of this plug-in when its host event runs: the
// condition devices allow or veto the on and off sides, each group is
// switched at once where its condition already holds, and every group that
// is to be watched after the event is entered into the monitored-event
// table (ControlState::MonitoredEvent) with the event's status device on.

#include <QString>

struct PluginContext;
class ActionCycle;

// The device code of a list entry: the text before the first ":", or the
// whole text ("R60: Kitchen" gives "R60"; "Elapsed Time (minutes)" stays).
QString OnlyDeviceCode(const QString &sDeviceAndName);

// The host's call for an event action; another plug-in's action is
// ignored. A failure to learn the running event's name reaches the caller.
void TriggerAction(PluginContext &ctx, ActionCycle &cycle, const QString &actionstr);

// Runs the action for the named event. A call that arrives while one runs
// does nothing. At most MaxMonitoredEvents entries are kept.
void TriggerActionLogic(PluginContext &ctx, ActionCycle &cycle, const QString &actionstr, const QString &EventName);
