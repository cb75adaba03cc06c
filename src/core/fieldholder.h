#pragma once
// The code that holds a database field (settings/fieldholders.h): whose
// reading the periodic row writes into a column the map shares, and whose
// row takes the history along when every row sharing it gives it up.

#include <QString>

// code: upper case; known: its device is known to have written the
// column's history (else it is the best guess of a start that found the
// field shared).
struct FieldHolder
{
    QString code;
    bool known = false;
    bool operator==(const FieldHolder &) const = default;
};
