/*
 * Sets up everything a Thermochron read touches, so that a test only has to add a mission, a
 * profile and a request. The constructor fills the sensor lists, plugs in the fakes and opens an
 * adapter on the simulated bus. Bus and plug-in take their time from the same clock, so moving it
 * also ages the running mission. Results can be read from the bus's write log, the host's devices
 * and the recorded dumps.
 */
#pragma once
// A known Thermochron (device R20, table tbl<address>Q) on a simulated bus,
// with the plug-in's clock frozen in New York local time, a database fake
// that records the dumped logs and a setup window fake that records the
// T05ID captions.

#include "platform/onewire/onewireaccessprovider.h"
#include "platform/onewire/simulatedbus.h"
#include "sensorfixture.h"
#include "core/services/setupservices.h"

#include <QTemporaryDir>
#include <QTimeZone>

// Stands in for the database so that tests see the dump's arguments before any formatting or
// storage.
class ThermocronDatabase : public FakeDatabase
{
public:
    struct Dump
    {
        QString table;
        QDateTime start;
        qint32 rate = 0;
        QStringList values;
    };
    // In call order; an empty list means the reader never asked for a log to be stored.
    std::vector<Dump> dumps;

    void Log_Thermocron(const QString &table, const QDateTime &start, qint32 rate,
                        const QStringList &values) override
    {
        dumps.push_back({table, start, rate, values});
    }
};

class CaptionSetup : public SetupServices
{
public:
    QStringList captions; // "row|caption"

    void setT05IDCaption(int row, const QString &caption) override
    {
        captions << QStringLiteral("%1|%2").arg(row).arg(caption);
    }
    // A read must not open or close the setup window, so either call fails the test.
    void showDialog(bool) override { ADD_FAILURE() << "unexpected showDialog"; }
    void unloadDialog() override { ADD_FAILURE() << "unexpected unloadDialog"; }
};

class ThermochronFixture : public SensorFixture
{
protected:
    static inline const QString kAddr = QStringLiteral("0000001234567821");
    // The same key names the sensor list entry and the profile's line in the ini file, and the
    // table name ends in it. It must stay below kAddr, from which it is initialised.
    static inline const QString kKey = kAddr + QStringLiteral("Q");
    static inline const QString kDevice = QStringLiteral("R20");
    static inline const QString kTable = QStringLiteral("tbl") + kAddr + QStringLiteral("Q");
    static inline const QString kIni = QStringLiteral("Vorlanta.ini");

    ThermochronFixture()
    {
        // Midnight of the day summer time begins, two hours before the change.
        clock = QDateTime(QDate(2026, 3, 8), QTime(0, 0), zone);
        ctx.services.database = &db;
        ctx.services.setup = &setup;
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.core.StatusDevicesExist = true;
        host.addDevice(QStringLiteral("R63"));
        host.addDevice(kDevice);

        auto &t = ctx.sensors.SensorList;
        // The lists are parallel: index 0 is the logger and index 1 an empty slot. A list of
        // another length would break the shared index.
        t.SerialNumber = {kKey, QString()};
        t.SerialDeviceCode = {kDevice, QString()};
        t.SensorT05ID = {QString(), QString()};
        t.SensorCalc = {QString(), QString()};
        t.SensorAvg = {QString(), QString()};
        t.SensorErrors = {0, 0};
        t.SensorResolution = {0, 0};
        t.SensorPort = {QString(), QString()};
        t.SensorSeen = {false, false};
        t.SensorLastState = {false, false};
        auto &logged = ctx.sensors.LoggedSensorList;
        // Ties the device to its table, which is how a dump finds where to store its samples.
        logged.SensorDeviceCode = {kDevice, QString()};
        logged.SensorDatabaseField = {kTable, QString()};
        logged.SensorDeviceType = {19, 0};

        auto provider = std::make_unique<onewire::AccessProvider>(dir.path(), busClock);
        const QStringList problems = bus->loadText(QStringLiteral("[%1]\ntemperature=20\n").arg(kAddr));
        // EXPECT because GoogleTest's ASSERT macros can't be used in a constructor.
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(u'\n'));
        // The backend must be set before the adapter for that port is requested.
        provider->setBackend(QStringLiteral("COM1"), bus);
        ctx.sensors.OneWireAdapter = provider->getAdapter(QStringLiteral("{DS9097U}"), QStringLiteral("COM1"));
        EXPECT_TRUE(ctx.sensors.OneWireAdapter->beginExclusive(true));
        ctx.sensors.OneWireProvider = std::move(provider);
    }

    ~ThermochronFixture() override
    {
        // The context belongs to the base class and outlives this class's members, so both are
        // released here, while the bus and the temporary directory still exist. The adapter goes
        // before the provider it came from.
        ctx.sensors.OneWireAdapter.reset();
        ctx.sensors.OneWireProvider.reset();
    }

    void setProfile(const QString &fields)
    {
        // The entry is quoted, with the device code first and the mission fields, separated by
        // semicolons, as the second comma field.
        host.setIni(kIni, QStringLiteral("Devices"), kKey, QStringLiteral("\"%1,%2,,\"").arg(kDevice, fields));
    }
    QString devicesEntry() const { return host.ini(kIni, QStringLiteral("Devices"), kKey); }
    const FakeDevice &device() const { return *host.device(kDevice); }
    // Writes to the logger's mission and clock properties, in order.
    QStringList missionWrites() const
    {
        QStringList out;
        // Cuts off the part before the first slash, leaving for example "mission/delay=30".
        for (const QString &w : bus->writeLog())
            out << w.section(u'/', 1);
        return out;
    }
    void advanceMinutes(int minutes) { clock = clock.addSecs(qint64(minutes) * 60); }

    QTimeZone zone{QByteArrayLiteral("America/New_York")};
    ThermocronDatabase db;
    CaptionSetup setup;
    QTemporaryDir dir;
    // Declared before bus, whose initialiser uses it. It reads clock at each call, so later
    // changes are seen.
    onewire::Clock busClock = [this] { return clock; };
    std::shared_ptr<onewire::SimulatedBus> bus = std::make_shared<onewire::SimulatedBus>(busClock);
};
