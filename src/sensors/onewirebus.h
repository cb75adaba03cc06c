#pragma once
// The 1-Wire bus cycle: opening a port's adapter and the full poll of a port.

#include <QString>

struct PluginContext;

// True when the adapter of the port is open (or was open already).
bool SetAdapterPort(PluginContext &ctx, const QString &port);

// One full poll of the port: search, read every device, echo, replay the
// queued outputs, presence devices.
void GetDS9097Data(PluginContext &ctx, const QString &port);
