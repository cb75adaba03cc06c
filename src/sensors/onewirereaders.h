#pragma once
// The 1-Wire device readers the bus cycle dispatches to by device name.
// Each is called with the device's address and the port text while the poll
// holds exclusive use of the bus (ctx.sensors.OneWireAdapter), reads the
// device through the access library, updates the sensor table and the host
// devices, and returns true when the read FAILED (the cycle then repeats it
// once). Readers count their own sensor errors and append their values to
// ctx.sensors.EchoLine.

#include <QString>

struct PluginContext;

// Thermometers.
bool DS18B20(PluginContext &ctx, const QString &address, const QString &port);
bool DS1822(PluginContext &ctx, const QString &address, const QString &port);
bool DS1920(PluginContext &ctx, const QString &address, const QString &port);
// Switches (channel 0 = A, 1 = B) and the 8-channel switch.
bool DS2405(PluginContext &ctx, const QString &address, const QString &port);
bool DS2406(PluginContext &ctx, const QString &address, const QString &port, int channel);
bool DS2408Options(PluginContext &ctx, const QString &address, const QString &port);
// Counter and analog devices.
bool DS2423(PluginContext &ctx, const QString &address, const QString &port);
bool DS2438(PluginContext &ctx, const QString &address, const QString &port);
bool DS2450(PluginContext &ctx, const QString &address, const QString &port);
bool DS2760(PluginContext &ctx, const QString &address, const QString &port);
// Thermochron (mission logger).
bool DS1921(PluginContext &ctx, const QString &address, const QString &port);
