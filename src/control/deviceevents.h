#pragma once
// Outside changes and commands passed on: a host status change of an on/off
// device that the settings map to a discrete table is written to that table,
// whoever switched the device; a script's relay command becomes the command
// of the relay board in use.

#include <QString>

struct PluginContext;

// Status 2 is on (state 1); every other status is off (state 0). Devices
// without a discrete table are left alone. Failures are logged
// ("CheckDeviceEvent:").
void CheckDeviceEvent(PluginContext &ctx, const QString &DeviceCode, qint16 Status);

// hspi.SetRelays: by the first board that is on. Relay05: "on" -> "Aon",
// "off" -> "Aoff", anything else "B" and the text; CK1610: "on" -> "RFF",
// anything else "R00" (all relays); neither: the text to the Temp05 send
// queue. Words are compared ignoring case. Failures reach the caller.
void SetRelays(PluginContext &ctx, const QString &OnOff);
