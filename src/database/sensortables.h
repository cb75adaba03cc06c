#pragma once
// The layout of the service's own history tables and the routines that make
// them or add what they lack.
//
// Sensor table (TemperatureTable): ID (identity key "PK_<table>"), the date
// column (DateFieldName, not null), one nullable integer column per logged
// device field holding the reading times 100. At creation every logged field
// gets a column; columns added later come only from analog devices (not
// Switch 11, Relay 12 or Thermochron 19).
// On/off table: ID, the date column, Discrete (1 on, 0 off, or a Thermochron
// sample times 100) and Duration (kept by the bar charts).
//
// Field names are matched without regard to letter case, so two logged
// entries whose fields differ only in case share one column.

#include <QString>

struct PluginContext;
namespace dbaccess { class Session; }

// Creates the sensor table, or adds the analog columns it lacks. Runs on the
// given session, or on one of its own when none is given. Never raises.
void CreateTemperatureTable(PluginContext &ctx, dbaccess::Session *session = nullptr);
// Makes the sensor table for the logged sensors on `session` (its index
// too), inside the caller's transaction; throws what the database refused.
void MakeSensorTable(PluginContext &ctx, dbaccess::Session &session);
// CreateTemperatureTable for the columns a save names (the step run once
// after the held work): work of many statements with one bound from its
// start (UserWork patience), each column a whole step. Between two, with no
// statement out, the rows waiting for their turn go in
// (RunTurnWorkBetweenSteps). No column is begun past the bound, and one the
// server still works on at it is cancelled: the columns left are told once
// and made by the next save or by the first row that needs them.
void CreateSavedSensorColumns(PluginContext &ctx);
// Creates the on/off tables of every logged switch and relay, or adds their
// Duration column. Never raises.
void CreateDiscreteTables(PluginContext &ctx, dbaccess::Session *session = nullptr);
// Creates the table "tbl" & name (prefixed) or name unless a table of that
// name (any letter case) exists; answers the table name, "" after a failure.
// While the database does not answer the name is answered all the same and
// the table is made with its first row (TableToWrite).
QString NewTable(PluginContext &ctx, const QString &name, bool prefixed, bool discrete = true);
// The stored spelling of the on/off table `table` on `session`; missing, it
// is made when NewTable named it while the database did not answer or when
// it is a logged switch's, relay's or Thermochron's. Raises what the
// database raises.
QString TableToWrite(PluginContext &ctx, dbaccess::Session &session, const QString &table);
QString NewTablePrefixed(PluginContext &ctx, const QString &name, bool prefixed);
QString NewDiscreteTable(PluginContext &ctx, const QString &name);

// Column tests of the bar charts. `database` is a configured database name.
bool FieldExistsBar(PluginContext &ctx, const QString &database, const QString &table, const QString &field);
void AddFieldBar(PluginContext &ctx, const QString &database, const QString &table, const QString &field);
