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
