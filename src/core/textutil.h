#pragma once
// Small text, number and file helpers the whole plug-in shares.
//
// Device values come back from the host as texts with HTML and units around
// them, so StripHTML followed by MakeNumber is the standard way back from a
// device string to a number.
//
// MakeNumber, StripHTML, FromHex and CreateFolders keep positions in 16-bit
// integers: a text longer than 32,767 characters (for StripHTML: a "<" or ">"
// beyond that position) is an overflow, which they log and answer with their
// default, like every other failure of theirs.

#include "core/vbconvert.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

struct PluginContext;

// The first number anywhere in the text, with its characters as written
// ("72.5" from "72.5°F", "-.5", "1,234.5"); "0" when there is none; "" after
// a logged failure. A number starts at a digit, or at `decimalCharacter` or
// "-" before a digit, or at "-" `decimalCharacter` digit. It extends as far
// as the text stays numeric in the system number format.
QString MakeNumber(PluginContext &ctx, const QString &text);
QString MakeNumber(PluginContext &ctx, const QString &text, const NumberFormat &fmt);

// The text without "&nbsp;"/"&nbsp" (any case) and without every "<...>"
// span; a "<" without a later ">" and all after it stay.
QString StripHTML(PluginContext &ctx, const QString &text);

// A Boolean setting: quotes removed, "true" in any case or exactly "1".
bool IniBoolean(const QString &text);

// Hexadecimal digits to a number; other characters count as 0 but still
// shift. Beyond 2,147,483,647 it logs and gives 0.
qint32 FromHex(PluginContext &ctx, const QString &text);

// Two upper-case hex digits for 0..255, "00" for anything else.
QString ByteToHex(qint32 value);

// "2026-03-05 7:00": the key that groups database rows and chart points of
// one hour.
QString HourKey(const QDateTime &time);

// One option of an HTML select list (no closing tag). Its value is the text
// without blanks; it is marked selected when `current` equals that value.
QString WriteOption(const QString &text, const QString &current);

// Creates every missing folder on the way to a file (the last element of the
// absolute path is the file name). A relative path does nothing. A folder
// that cannot be made is logged and ends the walk.
void CreateFolders(PluginContext &ctx, const QString &path);

// The Windows priority classes settings and scripts speak of.
constexpr qint32 IdlePriorityClass = 0x40;
constexpr qint32 BelowNormalPriorityClass = 0x4000;
constexpr qint32 NormalPriorityClass = 0x20;
constexpr qint32 AboveNormalPriorityClass = 0x8000;
constexpr qint32 HighPriorityClass = 0x80;
constexpr qint32 RealtimePriorityClass = 0x100;

// Puts the own process into the given priority class (any value that reads
// as a number). A value that is not a number throws VbError.
void SetProcessPriority(const QVariant &priorityClass);

// Sets the nice value that stands for `priorityClass` on the process; true
// when that succeeded. Raising the priority needs the right to lower the
// nice value, so without it the call reports false and nothing changes.
bool SetProcessPriorityClass(qint32 processId, qint32 priorityClass);
