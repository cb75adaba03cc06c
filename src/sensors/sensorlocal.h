#pragma once
// Small helpers of the sensor layer that other folders will own once they
// land (number texts, the type letters and decimals, the host device
// wrappers). They live here, private to src/sensors, so the sensor routines
// can be built and tested now; the plug-in replaces them with the shared
// ones at merge.

#include "platform/host/api/hostapi.h"

#include <QDateTime>
#include <QString>

struct PluginContext;

namespace sensorlocal {

// Type letter that follows the 16 address digits of a 1-Wire sensor key
// (empty for 0 Temperature and for numbers outside 0..34).
QString TypeLetter(int sensorType);
// Decimal places of the calibration smoothing for a type.
int TypeDecimals(int sensorType);

// The first number anywhere in the text, "0" when there is none.
QString MakeNumber(const QString &text, const QString &decimalCharacter);
// The text without tags and without the non-breaking-space entity.
QString StripHTML(const QString &text);
// The whole text, blanks around it allowed, is one number.
bool IsNumeric(const QString &text);
// The number at the start of the text (leading blanks skipped), 0 when none.
double Val(const QString &text);
// The value of a MakeNumber result, whatever the decimal character.
double NumberOf(const QString &number, const QString &decimalCharacter);

// Rounds to `decimals` places, halves to the even neighbour. The tolerance
// makes a decimal half that binary cannot hold exactly (2.675) count as half.
double RoundHalfEven(double x, int decimals);
// A single-precision number brought back to the decimal it stands for.
double FromSingle(double x);
// Shortest text of a single-precision number (7 significant digits).
QString SingleText(double x);
// Shortest text of a double-precision number (15 significant digits).
QString DoubleText(double x);

// A date and time written by this system or by its older versions; an
// invalid QDateTime when the text is no date.
QDateTime ParseDateTime(const QString &text);
// The form in which this system writes a date and time into settings.
QString DateTimeText(const QDateTime &when);

// Host device wrappers choosing the newer or the older host calls.
int hsDeviceExists(PluginContext &ctx, const QString &code);
int NewHostDevice(PluginContext &ctx, const QString &name);
host::DevicePtr GetDeviceObject(PluginContext &ctx, int ref);

} // namespace sensorlocal
