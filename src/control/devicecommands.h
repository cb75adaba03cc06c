#pragma once
// The host's device commands: a command to one of the plug-in's devices
// (on 2, off 3, a value 19) becomes the physical action the device stands
// for: a CK1610 or Relay05 relay, a relay or LED that the Temp05 board
// switches, a 1-Wire output, a thermostat's text or an action status
// device. Each on/off command that passes the guards is first recorded in
// [LastState] of "Vorlanta.ini".

#include <QString>

struct PluginContext;
class ActionCycle;

// dv, data1 and data2 of the host's call carry nothing used here.
void SetIO(PluginContext &ctx, ActionCycle &cycle, const QString &hc, const QString &DeviceCode, qint16 iCommand,
           qint16 brightness);
