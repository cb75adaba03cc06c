#pragma once
// 1-Wire outputs: driving one channel of a switch (DS2405, DS2406/DS2413,
// DS2408) for the device code of its sensor entry, with read-back and a
// retry queue.
//
// The value goes to the channel's output transistor as it is (true =
// conducting); the entry's polarity is applied only when the channel is
// read back. A relay entry ("Y") of a DS2405 or DS2406 is read back at once
// and the command queued again when its device does not show the asked
// state; a DS2408 channel's device follows the command at once and is then
// read back. An input channel ("S") of a DS2408 gets its transistor switched
// off, so that its pin can be sensed.
//
// The queue (SensorState::PendingOutputs) holds at most one command per
// device code: a new command for a device replaces the one queued for it, so
// an older command can never undo a newer one. A command is queued when the
// output cannot be set now (another port's poll holds the adapter, the port
// does not open, exclusive use is refused, the read-back differs) and set
// again by the next poll's replay; after 5 retries it is dropped with
// "Unable to set <code> to True|False after 5 retries" in the log.
//
// The routine writes no host device itself (the read-back does) and counts
// one bus transaction per call.

#include <QString>
#include <functional>

struct PluginContext;

// The command of a device: value true switches the output on. `retry` is
// the number of earlier attempts (0 for a new command).
void DS2405Output(PluginContext &ctx, const QString &deviceCode, bool value, int retry);

// A new command given as text: "on", "true" or "1" (any case) switch on,
// "off", "false" or "0" switch off; anything else is logged and ignored.
void DS2405Output(PluginContext &ctx, const QString &deviceCode, const QString &command);

// The replay at the end of a poll: takes every queued command out of the
// queue and sets it again (a command that fails again queues itself anew
// with its count raised). The full poll replays the commands of every port;
// the fast switch poll only those of its own port, leaving the others queued
// unchanged.
void ReplayPendingOutputs(PluginContext &ctx);
void ReplayPendingOutputs(PluginContext &ctx, const QString &port);
// The full replay with another output setter (tests of the bus cycle).
void ReplayPendingOutputs(PluginContext &ctx,
                          const std::function<void(PluginContext &, const QString &, bool, int)> &set);
