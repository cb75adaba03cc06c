#pragma once
// The seventeen forecast items shown in host devices of their own: seven
// current values taken from a new forecast row, and the high and low of the
// five forecast days. An item is shown only when the user gave it a device
// (ForecastVD); a device is written only when its text changes, and then
// text, value and last-change time together.

#include <QMap>
#include <QString>

struct PluginContext;

// A forecast row as written: column name (as the forecast layout spells it)
// -> value as text.
using ForecastRow = QMap<QString, QString>;

// Items 0..6 from the row's value columns (hundredths); an empty value
// (never observed) leaves its device alone. Errors are logged
// "UpdateForecastDevices <item>" and end the pass.
void UpdateForecastDevices(PluginContext &ctx, const ForecastRow &row);

// One day item (7..16): `value` a number as text, `image` the icon image
// name for the device text. Errors are logged "UpdateDevice".
void UpdateDevice(PluginContext &ctx, int item, const QString &value, const QString &image);
