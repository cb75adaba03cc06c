#pragma once
// A database-services fake that fails the test on every call it is not told
// to expect: test fakes derive from it and override only what their test uses.

#include "database/databaseservices.h"

#include <QString>
#include <gtest/gtest.h>

class StrictDatabase : public DatabaseServices
{
public:
    void Log_Temperature() override { unexpected("Log_Temperature"); }
    bool Log_Data(const QString &, const QString &, const QString &) override { return unexpected("Log_Data"); }
    void Log_Discrete(const QString &, qint32) override { unexpected("Log_Discrete"); }
    void Log_Thermocron(const QString &, const QDateTime &, qint32, const QStringList &) override
    {
        unexpected("Log_Thermocron");
    }
    QString NewTable(const QString &, bool, bool) override { return unexpected("NewTable"), QString(); }
    QString NewTablePrefixed(const QString &, bool) override { return unexpected("NewTablePrefixed"), QString(); }
    void CreateTemperatureTable() override { unexpected("CreateTemperatureTable"); }

protected:
    static bool unexpected(const char *what)
    {
        ADD_FAILURE() << "unexpected " << what;
        return false;
    }
};
