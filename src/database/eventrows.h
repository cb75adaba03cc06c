#pragma once
// Rows written outside the periodic cycle: one on/off transition at the
// moment it happens, the samples of a finished Thermochron mission, and rows
// that host scripts supply for any table of a permitted database.

#include <QDateTime>
#include <QHash>
#include <QStringList>

struct PluginContext;

// One on/off row (value 1 on, 0 off) in the device's table of the sensor
// database, dated now. Nothing while UseDatabase is off or the table name is
// empty; taken while a table layout changes, it is written after the change.
// Never raises.
void Log_Discrete(PluginContext &ctx, const QString &table, qint16 value);

// The value of the newest on/off row of each table that has one: the last
// one still queued for the writer's turn or kept while rows wait (they are
// newer than any stored), else the last stored one (by ID), all read on one
// session (one wait at most for a server not answering yet). A table that
// is not there, or a database that does not answer, gives none. Never
// raises.
QHash<QString, bool> LastDiscrete(PluginContext &ctx, const QStringList &tables);

// Mission samples: row i is dated missionStart + i * sampleRateMinutes and
// holds the sample times 100; samples that are not numbers are skipped but
// keep their position. An error stops the transfer; rows before it stay.
void Log_Thermocron(PluginContext &ctx, const QString &table, const QDateTime &missionStart,
                    qint16 sampleRateMinutes, const QStringList &samples);

// A script row: column 1 the current hour, columns 2.. the comma-separated
// items in order. True when the row was stored. Evaluates the temperature
// triggers afterwards (also after a database or table that did not open).
bool Log_Data(PluginContext &ctx, const QString &data, const QString &database, const QString &table);
