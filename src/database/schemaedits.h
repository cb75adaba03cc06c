#pragma once
// Schema edits of the sensor database that follow the user's settings: a
// sensor column or an on/off table takes a new name when the database field
// of its device changes, and a table can be dropped (delete and recreate of
// the sensor table).
//
// Names are looked up without regard to letter case and used in their stored
// spelling; new names are checked by the database layer before they reach
// SQL. None of these touches the schema-change guard: their callers run them
// while saving settings. Each routine logs its own failures and returns.

#include <QList>
#include <QString>

struct PluginContext;

// Gives the sensor table's column oldName the name newName. Nothing when
// either is empty. A new name that another column already has (in any letter
// case) is refused.
void RenameDatabaseField(PluginContext &ctx, const QString &oldName, const QString &newName);
// Gives the table oldName the name newName unless a table newName exists.
// Nothing when either is empty.
void RenameDatabaseTable(PluginContext &ctx, const QString &oldName, const QString &newName);
// One rename of a batch: a sensor-table column, or (table) a table.
struct NameChange
{
    QString oldName;
    QString newName;
    bool table = false;
};

// The renames of one save in one transaction: all land or none does.
// Renames that reuse each other's names (a swap, a chain) go through
// temporary names. A change with an empty name is passed over; a missing
// column or table is logged and passed over as by the single routines,
// which log the same lines. A new name taken by a column or table that is
// not renamed away in the batch, or any failure, rolls everything back and
// logs "RenameDatabaseNames:" with the reason. True when committed.
bool RenameDatabaseNames(PluginContext &ctx, const QList<NameChange> &changes);

// The histories DatabaseState::HistoryMoves lists go to their new names,
// and are taken off the list: a column (or table) is renamed while the new
// name is not there; a column made meanwhile (a row's repair) takes the
// old one's values where it has none, and the old one keeps none. A name
// not there is passed over. Each failure is logged with both names; the
// history then stays where it is. The names left behind are made again,
// empty, by the environment checks that follow (CreateTemperatureTable,
// and CreateDiscreteTables here for a table).
void MoveSensorHistories(PluginContext &ctx);

// Drops the table of that name (any letter case); a missing table is no
// failure and logs nothing.
void DeleteTable(PluginContext &ctx, const QString &name);
