#pragma once
// The one check of a device code typed by a user (setup pages and window):
// a house-code character followed by a unit of 1 to 3 digits.
//
// A house-code character is any single character but a digit, a blank, a
// control character and the characters the settings formats use as
// delimiters ('"', ',', '=', ';'). The letters A to Z and every code the host
// hands out for plug-in devices pass.

#include <QString>

bool IsHouseCodeCharacter(QChar c);
// The code as it stands (callers trim first when they mean to).
bool IsValidDeviceCode(const QString &code);

// The codes the plug-in keeps for its own devices: units 60 to 63 of its
// first house code (the error status devices) and unit 64 of either code
// (the version devices). No sensor or map entry may be moved onto one: its
// readings would overwrite the counts (and the counts its readings). The
// reason, naming the device, for such a code; "" for any other.
QString OwnDeviceCodeUse(const QString &code, const QString &baseCode, const QString &baseCode2);
