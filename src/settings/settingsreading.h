#pragma once
// What a stored text of a catalogue key runs as, by the key's reading rule,
// for the load, the setup pages and the setup window alike. Two texts with
// the same effect ("0.01" and ".01", "False" and "no") run as one value, so
// a save of what was shown writes back the stored text byte for byte and a
// readable stored text is never replaced by a default.

#include "settings/settingskeys.h"

#include <QList>
#include <QString>
#include <optional>

namespace host {
class HsApplication;
struct IniEdit;
}

namespace settingskeys {

// The number a number rule reads from a stored text (quotes kept, as the
// host returns it), before the variable's rounding and range; nothing for a
// strict number that is no number.
std::optional<double> ruleNumber(const KeyRow &row, const QString &raw);
// Whether the row's value is a number (by its rule).
bool isNumberRule(const KeyRow &row);
// Whether the row's value is a whole number (a 16- or 32-bit variable).
bool isWholeRow(const KeyRow &row);
// The number as the variable holds it: rounded half to even for a whole
// number, single precision otherwise. Throws VbError (Overflow) beyond the
// variable's range.
double asHeld(const KeyRow &row, double value);

// Whether the load runs a stored text (quotes kept) at all: safe for its
// key (safeAtLoad()), and for a strict number a number (else it is refused
// and logged, and the key runs as refusedRunsAs()). A number beyond what
// the variable holds (99999 in a 16-bit one) fails its conversion in the
// load instead, which keeps the variable's value.
bool runnable(const KeyRow &row, const QString &raw);

// The value a stored text runs as, as one text ("0.01", "False", "8");
// nothing when the load does not run it (unsafe, or a strict number that
// is no number).
std::optional<QString> runningValue(const KeyRow &row, const QString &raw);
// Whether two texts run as the same value.
bool sameValue(const KeyRow &row, const QString &a, const QString &b);
// The text the screens show for a stored text (see runningText()).
QString shownText(const KeyRow &row, const QString &raw);

// A value left as the screens showed the stored text (a tick box: left as
// it was) keeps the stored text (quotes and all); the save of a missing key
// whose value runs as the key's default is left out (the key stays missing
// and runs as before). Keys the catalogue does not hold, other values of
// missing keys and values typed anew are written as typed.
QList<host::IniEdit> keepingStoredTexts(host::HsApplication &hs, const QString &file, QList<host::IniEdit> edits);
// One setting saved through keepingStoredTexts().
void saveSetting(host::HsApplication &hs, const QString &section, const QString &key, const QString &value,
                 const QString &file);

} // namespace settingskeys
