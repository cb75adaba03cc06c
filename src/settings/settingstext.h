#pragma once
// The two text rules that belong to the settings alone; every other number
// and Boolean rule is the plug-in's shared one (core/vbconvert.h,
// core/textutil.h).

#include <QString>

namespace settingstext {

// Every double-quote character removed (not only the outer pair): writers
// quote most values, readers take them without.
QString removeQuotes(const QString &text);

} // namespace settingstext

// Quotes removed; when the rest is a number as a whole, that number in
// single precision, else the fallback. A number beyond single precision
// throws VbError (Overflow) to the caller.
float ParseSingle(const QString &text, float fallback);
