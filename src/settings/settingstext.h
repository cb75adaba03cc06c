#pragma once
// Text and number rules of the settings: how a stored INI text becomes a
// Boolean, a whole number or a single-precision number. Pure functions; a
// conversion that cannot give a value throws ConversionError, which the
// settings load logs before going on with its next statement.
//
// "Numeric" is the strict test: the whole text, blanks around it allowed,
// is one number (optional sign, digits with one optional decimal point, an
// optional exponent). The "leading number" is the number a text begins with
// (leading blanks skipped), 0 when it begins with none.

#include <QString>
#include <optional>
#include <stdexcept>

namespace settingstext {

class ConversionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Every double-quote character removed (not only the outer pair).
QString removeQuotes(const QString &text);

// True when the text without quotes is "true" in any letter case or
// exactly "1".
bool IniBoolean(const QString &text);

bool isNumeric(const QString &text);
// The value of a numeric text; throws ConversionError for any other text.
double numericValue(const QString &text);
double leadingNumber(const QString &text);

// Rounds half to the even neighbour: 22.5 gives 22, 67.5 gives 68.
double roundHalfEven(double value);
// Rounded half to even and checked against the type's range (throws).
qint16 toInt16(double value);
qint32 toInt32(double value);
// Checked against the single-precision range (throws).
float toSingle(double value);

// Quotes removed; when the rest is numeric, that number in single
// precision, else the fallback. A number beyond single precision throws.
float ParseSingle(const QString &text, float fallback);

// Hexadecimal digits to a 32-bit signed number; any other character counts
// as digit 0 but still shifts. Empty when the value would pass 2^31 - 1.
std::optional<qint32> fromHex(const QString &text);

// A number as text in its shortest form (no trailing zeros, no grouping).
QString numberText(double value);
QString numberText(float value);

} // namespace settingstext
