#pragma once
// The fast switch poll: between two full polls of a port, a short poll that
// looks only at the switch families (presence buttons 01, single switches
// 05, dual switches 12, 8-channel switches 29), so that a switch's device
// follows it within DS9097SwitchInterval milliseconds.
//
// With AlarmingSwitches on, the bus is asked only for switches that signal
// a change (an activity latch set), and the buttons and single switches,
// which cannot signal one, are skipped. A DS2408 used as a wind vane is left
// to the full poll. At its end the poll replays the queued outputs of its
// own port.
//
// While the setup window is open the poll does nothing; while another
// port's full poll holds the adapter it ends without searching. Every way
// out counts one bus transaction.

#include <QString>

struct PluginContext;

// One fast poll of a port.
void PollDS9097Switches(PluginContext &ctx, const QString &port);

// The fast timer's tick (the timer owner re-arms it with
// DS9097SwitchInterval first): for each port of DSPortList, the full poll
// when the last one was refused the bus (Lockout, cleared here), else the
// fast poll unless one is still running (SwitchPollBusy) or a library call
// waits for its daemon (OneWireCallWaiting). Returns at once while shutting
// down.
void PollDS9097Switches(PluginContext &ctx);
