#pragma once
// The monitored action cycle: the rows of event actions that stay active
// after their event ran ("and Continue" options 2 to 4) are evaluated on
// every control-timer tick, and ended by a switch (one on/off cycle), by a
// change made by hand (until manually switched) or never (forever).
//
// Every live row (mode 2, 3 or 4) of an entry is evaluated; a row of mode
// 0 holds no live action and its fields, which may be left from an entry
// that moved, are never acted on.

struct PluginContext;
class ActionCycle;

// One pass over the monitored-event table, then the status devices of
// collected events that are still monitored but were found off are turned
// back on. Failures end the pass ("EvaluateDeviceAction m = ...").
void EvaluateDeviceAction(PluginContext &ctx, ActionCycle &cycle);

// Ends a row of entry `index` (1..MonitoredEventCount) and drops the entry
// when no row of mode 2 or 3 is left; later entries move down one place and
// the dropped entry's status device shows the inactive text with status 3.
// With `keep` only a mode-2 row is ended. A call made while another one
// runs changes nothing.
void RemoveMonitoredEvent(PluginContext &ctx, int index, int row, bool keep);
