#pragma once
// A plug-in context on a fake host with a frozen clock, a fake database
// service and a fake data monitor, for the sensor tests. The host records
// the order of the device writes; the fakes fail the test on any call the
// sensor layer has no business making.

#include "core/plugincontext.h"
#include "support/strictserial.h"
#include "core/services/databaseservices.h"
#include "core/services/serialservices.h"
#include "support/fakehost.h"
#include "support/qtprint.h"

#include <gtest/gtest.h>

class RecordingHost : public FakeHost
{
public:
    QStringList calls; // "SetDeviceValue R5 2150", "SetDeviceString R5", ...

    void SetDeviceValue(const QString &code, qint32 value) override
    {
        calls << QStringLiteral("SetDeviceValue %1 %2").arg(code).arg(value);
        FakeHost::SetDeviceValue(code, value);
    }
    void SetDeviceString(const QString &code, const QString &text) override
    {
        calls << QStringLiteral("SetDeviceString ") + code;
        FakeHost::SetDeviceString(code, text);
    }
    void SetDeviceLastChange(const QString &code, const QDateTime &when) override
    {
        calls << QStringLiteral("SetDeviceLastChange ") + code;
        FakeHost::SetDeviceLastChange(code, when);
    }
    void setdevicestatus(const QString &code, int status) override
    {
        calls << QStringLiteral("setdevicestatus %1 %2").arg(code).arg(status);
        FakeHost::setdevicestatus(code, status);
    }
};

class FakeDatabase : public DatabaseServices
{
public:
    QStringList newTables; // "name|prefixed|discrete"

    QString NewTable(const QString &name, bool prefixed, bool discrete) override
    {
        newTables << name + QStringLiteral("|%1|%2").arg(int(prefixed)).arg(int(discrete));
        return (prefixed ? QStringLiteral("tbl") : QString()) + name;
    }
    void Log_Temperature() override { ADD_FAILURE() << "unexpected Log_Temperature"; }
    bool Log_Data(const QString &, const QString &, const QString &) override
    {
        ADD_FAILURE() << "unexpected Log_Data";
        return false;
    }
    void Log_Discrete(const QString &, qint32) override { ADD_FAILURE() << "unexpected Log_Discrete"; }
    void Log_Thermocron(const QString &, const QDateTime &, qint32, const QStringList &) override
    {
        ADD_FAILURE() << "unexpected Log_Thermocron";
    }
    QString NewTablePrefixed(const QString &, bool) override
    {
        ADD_FAILURE() << "unexpected NewTablePrefixed";
        return QString();
    }
    std::function<void()> onCreateTemperatureTable;
    void CreateTemperatureTable() override
    {
        if (onCreateTemperatureTable)
            onCreateTemperatureTable();
        else
            ADD_FAILURE() << "unexpected CreateTemperatureTable";
    }
};

using FakeMonitor = MonitorSerial;

class SensorFixture : public ::testing::Test
{
protected:
    SensorFixture()
    {
        ctx.hs = &host;
        ctx.HostCallback = &host;
        ctx.now = [this] { return clock; };
        ctx.services.database = &database;
        ctx.services.serial = &monitor;
    }

    // Log lines of the host that contain the text.
    int logCount(const QString &text) const
    {
        int n = 0;
        for (const auto &l : host.log)
            n += l.text.contains(text) ? 1 : 0;
        return n;
    }

    RecordingHost host;
    FakeDatabase database;
    FakeMonitor monitor;
    PluginContext ctx;
    QDateTime clock{QDate(2026, 3, 14), QTime(12, 0, 0)};
};
