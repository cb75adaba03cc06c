#pragma once
// Calibration and conversions applied to every analog reading before it is
// shown: a per-device bias and optional exponential smoothing (the wind
// direction smoothed across north), humidity clean-up and limits, and the
// barometer with its trend device.
//
// Each routine takes and returns texts. An empty optional means the
// conversion failed (the error is logged): the caller must then leave its
// device as it is, never show or store a substitute.

#include <QString>
#include <optional>

struct PluginContext;

// The value with "%" removed, trimmed, biased and smoothed by the first
// calibration entry of the device code (upper-cased); unchanged when the
// device has no entry or the value is no number.
std::optional<QString> Calibrate(PluginContext &ctx, const QString &deviceCode, const QString &value, int SensorType);

// A humidity text ending in "%": ">" and "%" removed, calibrated as type 6
// when any calibration entry exists, then limited by MinimumHumidity and
// LimitHumidity.
std::optional<QString> CalibrateHumidity(PluginContext &ctx, const QString &deviceCode, const QString &value);

// The barometer text to show (millibar with metricBaro, else the value as it
// came); updates the process-wide averages and BaroTrend, and writes the
// trend device when its code is given, from the second sample on (the first
// seeds the averages). `interval` is the source's sample interval in
// minutes, as text; 0 or no number is a failure (after the averages were
// updated).
std::optional<QString> ComputeBarometer(PluginContext &ctx, const QString &trendDeviceCode, const QString &value,
                                        const QString &interval);
