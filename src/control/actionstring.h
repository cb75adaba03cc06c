#pragma once
// The ActionString the host keeps for an action of this plug-in, and the
// sentence the host's event list shows for it.
//
// Fields are separated by the character of code 2; field 0 is "Vorlanta"
// (the plug-in's own actions start with it), field 1 is the host's. The
// current form has 38 fields: field 2 + r is the value of form row r (three
// rows each: Conditional Turn On devices, Conditional Turn Off devices, Turn
// Devices, On When, Off When, On conditions, Off conditions, continuations,
// lower limits, upper limits, then the six condition check boxes). The old
// form (last field index 34 or less) holds one group in fields 2 to 13.

#include <QString>
#include <array>

struct ParsedAction
{
    using Texts = std::array<QString, 3>;
    // Index i of the Cond* fields is condition slot i, of the others group i.
    Texts CondOnDevice, CondOffDevice, TurnDevice, OnWhen, OffWhen, OnCondition, OffCondition, ContinueText, LL, UL;
    std::array<bool, 3> CondOnState{}; // true: the slot's device must be on
    std::array<bool, 3> CondOffState{};
};

// Every text trimmed; a check box is set when its trimmed value is a nonzero
// number. Too few fields throw VbError (SubscriptOutOfRange).
ParsedAction ParseActionString(const QString &text);

// True when the action text belongs to this plug-in.
bool IsOwnAction(const QString &text);

// The sentence of an action; "" for another plug-in's action. Too few
// fields throw VbError, which reaches the caller.
QString ActionUIFormat(const QString &Action);
