#pragma once
// Counter sensors: rain gauges, water meters, power meters and lightning
// detectors deliver an ever-growing pulse count. Each reading becomes a daily
// total (counts since the day's first reading, scaled to the kind's unit) and
// a smoothed rate. The state between readings is the "History_" entry of the
// total device in [Temperature] of "Vorlanta.ini":
//   ;;<rate>;;<count>;<date and time>;<base count>
// The date is written as yyyy-MM-dd HH:mm:ss; older entries written as
// M/d/yyyy (with or without a 12- or 24-hour time), d.M.yyyy and with ","
// separators are read as well.
//
// Counts are worked in double precision so that meters past 16 million
// counts keep whole-count differences. The total restarts when the calendar
// date of the entry's last reading differs from today's; the entry that
// starts a day's base is written at once, the others now and then.

#include <QString>

struct PluginContext;

// One count reading of a counter of total type 4 (rain), 29 (water),
// 31 (wattage) or 33 (lightning). Either device code may be empty; the
// interval (minutes) dates a missing prior reading. Returns true when the
// reading was taken (history stored); false when it was dropped: a count
// that is no number (a failed read), a reading in the same second as the
// prior one, or an error (logged " ComputeWaterCount:").
bool ComputeWaterCount(PluginContext &ctx, int SensorType, const QString &count, const QString &totalDevice,
                       const QString &rateDevice, int interval);

bool ComputeRainCount(PluginContext &ctx, const QString &count, const QString &totalDevice,
                      const QString &rateDevice, int interval);
bool ComputeGallonCount(PluginContext &ctx, const QString &count, const QString &totalDevice,
                        const QString &rateDevice, int interval);
bool ComputeWattageCount(PluginContext &ctx, const QString &count, const QString &totalDevice,
                         const QString &rateDevice, int interval);
bool ComputeLightningCount(PluginContext &ctx, const QString &count, const QString &totalDevice,
                           const QString &rateDevice, int interval);

// Board channels: the device pair comes from Temp05DeviceCode of the board
// sensor number (0..100). ComputeRain takes counts above 0; the others take
// counts of at least three characters.
bool ComputeRain(PluginContext &ctx, const QString &count, const QString &boardSensor, int interval);
bool ComputeGallon(PluginContext &ctx, const QString &count, const QString &boardSensor, int interval);
bool ComputeWattage(PluginContext &ctx, const QString &count, const QString &boardSensor, int interval);
bool ComputeLightning(PluginContext &ctx, const QString &count, const QString &boardSensor, int interval);
