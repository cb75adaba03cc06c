#pragma once
// What an entry of the sensor map's three INI sections means, so that no
// writer turns a stored text into another text of the same meaning.
//
// [Devices] "DeviceCode,T05ID,Calc[;Avg],Errors,Resolution" (or "deleted"),
// [Database] "Field,SensorType,EnableDisplay" and [Cals] "Calc[;Avg]" are
// read field by field, as the settings load reads them: counts and flags
// are numbers (empty is 0); the device code in any letter case; quotes
// around the value do not count. A Calc and an Avg mean the calibration
// the load makes of them: none for a Calc of 0 with no weight (or 0) and
// for an empty Calc with no weight at all, else a bias (a number, or a text the reading is averaged with: an empty
// Calc beside a weight halves the reading, where "0" leaves it whole) and
// a weight (none and 0 smooth nothing alike); a [Cals] Calc, "0" too, also
// makes the device's value an expression. Any other section compares texts
// as they are.
//
// fewestEdits() makes a save of these sections (a clear and every entry
// written anew, as the Sensors page and the setup window build it) into the
// edits that change what it changes and nothing else: an entry whose
// stored text means what the save would write keeps its text (no edit), a
// [Devices] "deleted" marker or a [Cals] calibration that does nothing for
// a key that has no entry is no edit, an
// entry the save takes out is removed by its key (no section is cleared and
// written back from this read, which would undo an edit made before the
// file is replaced), and new entries come after the stored ones.

#include "platform/host/api/hostapi.h"

#include <QList>
#include <QString>
#include <functional>

namespace mapentries {

// Two Calc or Avg texts taken alone (a box of a form): numbers by value
// ("" as 0), other texts trimmed, in any letter case. What an empty Calc
// means depends on its Avg: entries are compared whole by sameEntry().
bool sameCalibrationText(const QString &a, const QString &b);

// Two values of an entry of `section` (quotes as stored).
bool sameEntry(const QString &section, const QString &a, const QString &b);

// Whether the section is one of the map's three.
bool isMapSection(const QString &section);

// `edits` as the fewest edits of the same meaning; `storedSection` answers a
// section as GetIniSection does (entries joined by the character of code 0).
// Edits of other sections stay as they are, in their order.
QList<host::IniEdit> fewestEdits(const std::function<QString(const QString &section)> &storedSection,
                                 const QList<host::IniEdit> &edits);

} // namespace mapentries

namespace mapentries {

// A smoothing weight (Avg) a user may type: empty, a device code, or a
// number from 0 to 1 (the share of the previous value; above 1 the reading
// runs away, below 0 it swings).
bool weightFits(const QString &text);
// What fits, in the words of a refusal.
inline constexpr const char *WeightWords = "a number from 0 to 1, a device code or empty";

} // namespace mapentries
