#pragma once
// Host device access: thin wrappers that pick the newer (by reference) or
// the older (by position) host calls by gHostV2, the posted field reader of
// the page in service, and the choice of the weather devices.

#include "platform/host/api/hostapi.h"

#include <QString>

struct PluginContext;

// The host's device object of a reference (newer hosts) or a 1-based
// position (older hosts). A failing host call reaches the caller.
host::DevicePtr GetDeviceObject(PluginContext &ctx, qint32 ref);

// Creates a host device with that name; its reference or position.
qint32 NewHostDevice(PluginContext &ctx, const QString &name);

// The device's reference or position, -1 when the host has no such device.
// A failing host call is logged and gives 0, which callers treat as an
// existing device (they test for -1 only).
qint32 hsDeviceExists(PluginContext &ctx, const QString &code);

// The device codes free for new sensors may have changed (a save, a
// settings load): sensors left without a code are searched for again.
void NoteDeviceCodesChanged(PluginContext &ctx);
// Deletes the host device (its reference or position) and notes the freed
// code as above. A failing host call reaches the caller.
void DeleteHostDevice(PluginContext &ctx, qint32 ref);

// The device code that supplies a kind of weather value (a sensor type):
// the configured local wind, barometer or rain device first, else the first
// logged sensor of that type; empty when none.
QString FindWeatherDevice(PluginContext &ctx, qint16 sensorType);
