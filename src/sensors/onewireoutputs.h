#pragma once
// 1-Wire outputs: setting a switch or relay channel, with a retry queue
// (SensorState::PendingOutputs) for outputs that cannot be set now.
//
// Defined in onewireoutputs_standin.cpp (sets nothing) until the outputs are
// built; their builder then deletes that file and defines it in the real
// code.

#include <QString>

struct PluginContext;

// Drives the output channel that the device code shows to `value`; when it
// cannot be set now it is queued with the retry count raised by one and set
// again by the next poll.
void DS2405Output(PluginContext &ctx, const QString &deviceCode, bool value, int retry);
