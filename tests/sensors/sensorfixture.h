#pragma once
// A plug-in context on a fake host with a frozen clock, a fake database
// service and a fake data monitor, for the sensor tests. The host records
// the order of the device writes; the fakes fail the test on any call the
// sensor layer has no business making.

#include "core/plugincontext.h"
#include "support/hostlog.h"
#include "support/strictdatabase.h"
#include "support/strictserial.h"
#include "core/services/databaseservices.h"
#include "core/services/serialservices.h"
#include "support/fakehost.h"
#include "support/qtprint.h"
#include "support/testcontext.h"

#include <gtest/gtest.h>

class RecordingHost : public FakeHost
{
public:
    QStringList calls; // "SetDeviceValue R5 2150", "SetDeviceString R5", ...
    // Look-ups of devices by code and walks over every device.
    int lookups = 0;

    int DeviceExistsRef(const QString &code) override
    {
        ++lookups;
        return FakeHost::DeviceExistsRef(code);
    }
    int DeviceExists(const QString &code) override
    {
        ++lookups;
        return FakeHost::DeviceExists(code);
    }
    std::unique_ptr<host::DeviceEnumerator> GetDeviceEnumerator() override
    {
        ++lookups;
        return FakeHost::GetDeviceEnumerator();
    }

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

class FakeDatabase : public StrictDatabase
{
public:
    QStringList newTables; // "name|prefixed|discrete"

    QString NewTable(const QString &name, bool prefixed, bool discrete) override
    {
        newTables << name + QStringLiteral("|%1|%2").arg(int(prefixed)).arg(int(discrete));
        return (prefixed ? QStringLiteral("tbl") : QString()) + name;
    }
    std::function<void()> onCreateTemperatureTable;
    void CreateTemperatureTable() override
    {
        if (onCreateTemperatureTable)
            onCreateTemperatureTable();
        else
            unexpected("CreateTemperatureTable");
    }
};

using FakeMonitor = MonitorSerial;

// Deletes a sensor's slot from the table as the Sensors page deletes it:
// its entry in every column (in the flag columns when they reach it).
inline void removeSensorSlot(SensorTable &t, qsizetype slot)
{
    for (auto *column : {&t.SerialNumber, &t.SerialDeviceCode, &t.SensorT05ID, &t.SensorCalc, &t.SensorAvg,
                         &t.SensorPort})
        column->removeAt(slot);
    t.SensorErrors.removeAt(slot);
    t.SensorResolution.removeAt(slot);
    for (auto *flags : {&t.SensorSeen, &t.SensorLastState})
        if (slot < flags->size())
            flags->removeAt(slot);
}

class SensorFixture : public ::testing::Test
{
protected:
    SensorFixture()
    {
        wireContext(ctx, host).clock(clock).database(&database).serial(&monitor);
    }

    // Log lines of the host that contain the text.
    int logCount(const QString &text) const { return hostlog::containing(host, text); }

    RecordingHost host;
    FakeDatabase database;
    FakeMonitor monitor;
    PluginContext ctx;
    QDateTime clock{QDate(2026, 3, 14), QTime(12, 0, 0)};
};
