#pragma once
// Error counters. Every failed reading or adapter operation is reported to
// one of three counters: a sensor that could not be read, a bad line or
// reading of a Temp05/Temp08 or Quasar board, a 1-Wire adapter or bus
// failure. Each echoes the error into the data monitor, raises the sensor's
// SensorErrors (saved back into [Devices] at shutdown), and raises the value
// and text of its status device on gBaseCode (units 63, 62 and 61). The count
// lives in the host device, so it survives restarts. After a stop has
// abandoned the waits (core/loopwaits.h) a 1-Wire failure is the stop's, not
// the bus's: CountSensorError and CountDS9097Error count nothing then.

#include <QString>

struct PluginContext;

// Appends one line to the data monitor's traffic text: CR LF, the time as
// hh:mm:ss, " |  " and the text, keeping the last 5000 characters. Nothing
// changes while the monitor is frozen; while it echoes it scrolls to the line.
void EchoMonitorLine(PluginContext &ctx, const QString &text);

// The first used slot whose key's first 16 characters equal the identity
// (exact comparison), or -1.
int FindSerialNumberIndex(PluginContext &ctx, const QString &identity);

// A 1-Wire reader's read error; address is the sensor's 16-digit address.
void CountSensorError(PluginContext &ctx, const QString &address, const QString &description);
// A board error; identity is the first 16 characters of the board sensor's key.
void CountTemp05Error(PluginContext &ctx, const QString &identity, const QString &description);
// An adapter or bus error; item is the port text (COM3, USB1) or an address.
void CountDS9097Error(PluginContext &ctx, const QString &item, const QString &description);
