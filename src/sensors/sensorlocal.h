#pragma once
// The value of a number text read with the configured decimal character.

#include <QString>

struct PluginContext;

namespace sensorlocal {

// The value of a MakeNumber result: the configured decimal character counts
// as the decimal sign. Throws VbError (Overflow) beyond the double range.
double NumberOf(const PluginContext &ctx, const QString &number);

} // namespace sensorlocal
