#pragma once
// Registration of a board channel under its sensor key.

#include <QString>

struct PluginContext;

// Registers one channel of board sensor `sensorNumber` under `key` with the
// device code (which may be empty): its host device, SensorList slot,
// [Devices] and [Database] entries and its Temp05DeviceCode entry. A key
// already known (in any letter case) changes nothing.
void NewTemp05Sensor(PluginContext &ctx, int sensorType, const QString &deviceCode, const QString &key,
                     const QString &calc, const QString &avg, const QString &sensorNumber);
