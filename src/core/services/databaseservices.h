#pragma once
// Database logging as the rest of the plug-in calls it.
//
// The factory makeDatabaseServices() (databaseservices.cpp) binds this
// interface to the routines of this folder; tests install fakes instead.
//
// Every operation catches and logs its own errors; nothing reaches the caller.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

struct PluginContext;

class DatabaseServices
{
public:
    virtual ~DatabaseServices() = default;

    // The periodic row of all logged sensors; sets LastLogTime, refreshes the
    // composite error rate and honours SkipNextLog.
    virtual void Log_Temperature() = 0;
    // One script-supplied row: the hour key, then the comma-separated values.
    // True when the row was stored.
    virtual bool Log_Data(const QString &data, const QString &database, const QString &table) = 0;
    // One on/off transition (value 1 on, 0 off) stored at once.
    virtual void Log_Discrete(const QString &table, qint32 value) = 0;
    // A dumped Thermochron log: values[i] taken at start + i * rate minutes.
    virtual void Log_Thermocron(const QString &table, const QDateTime &start, qint32 rate,
                                const QStringList &values) = 0;
    // Makes a per-sensor table when missing and returns its name ("tbl" & name
    // when prefixed); empty after an error.
    virtual QString NewTable(const QString &name, bool prefixed, bool discrete) = 0;
    // NewTable(name, prefixed, true).
    virtual QString NewTablePrefixed(const QString &name, bool prefixed) = 0;
    // Creates the sensor table, or adds the logged-sensor columns it lacks,
    // on a connection of its own.
    virtual void CreateTemperatureTable() = 0;
    // The history of the column (or, table, the on/off table) `from` goes
    // to `to`, the new field of a sensor registered again whose column
    // another code maps now: done with the sensor table's columns
    // (CreateTemperatureTable, which this marks due), before them.
    virtual void MoveHistory(const QString &from, const QString &to, bool table)
    {
        Q_UNUSED(from);
        Q_UNUSED(to);
        Q_UNUSED(table);
    }
    // The value of the newest on/off row (true on) of each of these tables
    // that has one: the last one kept when rows wait for the database, else
    // the last one stored; none while the database does not answer.
    virtual QHash<QString, bool> LastDiscrete(const QStringList &tables)
    {
        Q_UNUSED(tables);
        return {};
    }
};

std::unique_ptr<DatabaseServices> makeDatabaseServices(PluginContext &ctx);
