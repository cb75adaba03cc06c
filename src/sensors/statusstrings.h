#pragma once
// Device status strings: the HTML text a host device shows for a reading
// (an icon chosen from the kind of reading and its value, then the value and
// its unit), and the one way an analog reading is written into its device.
//
// Every text piece that comes from a reading is HTML-escaped and every image
// name built from a value keeps only letters, digits and underscores: values
// arrive from files, board lines and remote weather documents.

#include <QString>
#include <optional>

struct PluginContext;

// The status string of a reading of the given type. `image`, when not empty,
// replaces the computed icon of types 0, 22 and 27. Empty optional after an
// error (logged "FormatHTML:"): a caller then leaves its device untouched.
std::optional<QString> FormatHTML(PluginContext &ctx, int sensorType, const QString &value,
                                  const QString &image = QString());

// The status string of a wind direction (type 1) `value`, a compass name or
// a number of degrees, showing `bearing` as its degrees: the calibrated
// bearing the device value holds, which the text shows beside the name the
// board sent (" (302°)" for a WNW calibrated by +10), never the bearing of
// the name before calibration. An empty bearing shows the value's own.
std::optional<QString> FormatWindDirection(PluginContext &ctx, const QString &value, const QString &bearing);

// The device value of a shown number: the number x 100 rounded to a whole
// number, halves to even; empty when it does not fit a 32-bit value.
std::optional<qint32> HundredthsValue(double number);

enum class DeviceWrite {
    Failed,    // the reading or its text failed: the device keeps its last value
    Unchanged, // the device already shows this text
    Written,   // value, string and last change were written
};

// Writes an analog device in the order value, string, last change, and only
// when `shown` differs from the device's present string. The value is
// HundredthsValue(number). Host failures (and a value beyond 32 bits, as
// VbError Overflow) reach the caller, which logs them under its own name.
DeviceWrite WriteAnalogDevice(PluginContext &ctx, const QString &dc, const QString &shown, double number);

// Shows a plain reading of the given type in its device: the status string
// with UseHTML on, else the plain text; the value is the number of the plain
// text. A failed reading (no value) is reported back and writes nothing.
DeviceWrite ShowAnalogReading(PluginContext &ctx, const QString &dc, int sensorType,
                              const std::optional<QString> &plain);
