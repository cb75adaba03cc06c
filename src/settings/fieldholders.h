#pragma once
// Which code a database field's history belongs to, and so which row takes
// it along when the rows sharing the field (one the file maps to more than
// one code) all give it up. One rule for the Sensors page and the setup
// window alike.
//
// The holder of a field is the code whose device has been writing its
// column: the code that held it at an earlier settings load of this run
// while it still maps it (a code added beside it later, by hand or not,
// wrote nothing into it); at a load that first finds the field shared,
// a code with a device before one without (a code whose device is not made
// yet has written nothing), then the first in the file's order, which is
// the code whose values the periodic row writes into the column. The
// codes' own order (R10 before R20) plays no part.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

namespace sensormap {

// The holders after a load of the map `entries` (code, field, in the
// file's order), given those before it (upper-case field -> upper-case
// code). hasDevice: whether a device of the code exists.
QHash<QString, QString> fieldHoldersAfterLoad(const QHash<QString, QString> &before,
                                              const QList<std::pair<QString, QString>> &entries,
                                              const std::function<bool(const QString &code)> &hasDevice);

// A row that gives a field up: its code as shown and the name it takes
// instead ("" for none: the row leaves the map or keeps no field).
struct FieldGivenUp
{
    QString code;
    QString newName;
};

// Of the rows that all give `field` up (no row keeps it), the code of the
// one that renames it, taking the column (or table) and its history along;
// "" when none does and every one starts a new, empty one. A row alone
// renames it; of several, only the holder's row (holders as above), so the
// history never lands under another device; a holder that leaves the map,
// or that none of them is, leaves the column where it is.
QString codeThatRenames(const QHash<QString, QString> &holders, const QString &field,
                        const QList<FieldGivenUp> &givenUp);

// The code the history of a field shared by `codes` stays with when they
// all give it up: the holder when it is one of them, else "".
QString historyKeeper(const QHash<QString, QString> &holders, const QString &field, const QStringList &codes);

} // namespace sensormap
