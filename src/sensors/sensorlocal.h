#pragma once
// The two columns of the constant sensor type table that the sensor routines
// need (the key letter and the smoothing decimals), kept here until the
// shared type table lands, plus the value of a number text read with the
// configured decimal character.

#include <QString>

struct PluginContext;

namespace sensorlocal {

// Type letter that follows the 16 address digits of a 1-Wire sensor key
// (empty for 0 Temperature and for numbers outside 0..34).
QString TypeLetter(int sensorType);
// Decimal places of the calibration smoothing for a type.
int TypeDecimals(int sensorType);

// The value of a MakeNumber result: the configured decimal character counts
// as the decimal sign. Throws VbError (Overflow) beyond the double range.
double NumberOf(const PluginContext &ctx, const QString &number);

} // namespace sensorlocal
