#pragma once
// Which code holds a database field: whose reading the periodic row writes
// into a column the map gives more than one code, and which row takes the
// history along when the rows sharing the field all give it up. One rule
// for the row writer, the Sensors page and the setup window alike.
//
// The holder of a field is the code whose device has been writing its
// column. A code alone on its field holds it. A code that held the field
// at an earlier settings load of this run keeps it while it still maps it
// (a code added beside it later, by hand or not, wrote nothing into it).
// A load that first finds a field shared (the first load after a start)
// knows the holder when one code alone has a sensor whose serial the
// column is named after ("t7C0000063B11A228" of the sensor
// 7C0000063B11A228), or else when one code alone is fed by the service (a
// sensor of [Devices], a column of a delimited file): the others have
// written nothing. Otherwise it guesses, for the row writer only: the
// first fed code in the file's order, else the first with a device, else
// the first; of such a field no row takes the history along (the column
// stays with it and every row gets a new, empty one). The codes' own order
// (R10 before R20) plays no part.

#include "core/fieldholder.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

namespace sensormap {

using FieldHolderMap = QHash<QString, FieldHolder>; // upper-case field ->

// What a load knows of a code of the map and the field it maps.
struct CodeFacts
{
    bool namesField = false; // a sensor of the code is the one the field is named after
    bool fed = false;        // a sensor or a data source of the service writes its device
    bool hasDevice = false;  // a device of the code exists
};

// The holders after a load of the map `entries` (code, field, in the
// file's order), given those before it.
FieldHolderMap fieldHoldersAfterLoad(const FieldHolderMap &before, const QList<std::pair<QString, QString>> &entries,
                                     const std::function<CodeFacts(const QString &code, const QString &field)> &facts);

// The field is the one the service names after the sensor `sensorKey` (a
// column "t"/"s" + key or key + "s", a table "tbl" + key), in any case.
bool namedAfter(const QString &field, const QString &sensorKey);

// `natural` when no code maps it, else the first of natural_2, natural_3,
// ... that none maps: a field a registered sensor has to itself.
QString fieldOfItsOwn(const QString &natural, const std::function<bool(const QString &field)> &mapped);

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
// renames it; of several, only the known holder's row, so the history
// never lands under another device; a holder that leaves the map, one not
// known, or one that none of them is, leaves the column where it is.
QString codeThatRenames(const FieldHolderMap &holders, const QString &field, const QList<FieldGivenUp> &givenUp);

// The code the history of a field shared by `codes` stays with when they
// all give it up: the known holder when it is one of them, else "".
QString historyKeeper(const FieldHolderMap &holders, const QString &field, const QStringList &codes);

} // namespace sensormap
