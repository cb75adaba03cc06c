#pragma once
// The sensor fixture with a simulated 1-Wire bus on COM1 (and COM2 on
// demand), a database fake that records on/off rows, the error status
// devices, and helpers to put switch entries into the sensor table.

#include "sensorfixture.h"

#include "platform/onewire/onewireaccessprovider.h"
#include "platform/onewire/simulatedbus.h"
#include "sensors/statusstrings.h"

#include <QTemporaryDir>

class DiscreteLog : public FakeDatabase
{
public:
    QStringList rows; // "table=value", in order

    void Log_Discrete(const QString &table, qint32 value) override
    {
        rows << table + QLatin1Char('=') + QString::number(value);
    }
};

// Addresses as the library prints them: family code last.
inline const QString kDS2405 = QStringLiteral("0000000000001105");
inline const QString kDS2406 = QStringLiteral("0000000000002212");
inline const QString kDS2413 = QStringLiteral("000000000000333A");
inline const QString kDS2408 = QStringLiteral("0000000000004429");
inline const QString kButton = QStringLiteral("0000000000005501");

class SwitchFixture : public SensorFixture
{
protected:
    SwitchFixture()
    {
        ctx.services.database = &discrete;
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.core.gBaseCode2 = QStringLiteral("S");
        // Registration ranges: Wind Direction R33, Switch S1..S28, Relay S70..S99.
        setRange(1, 33, 33);
        setRange(11, 1, 28);
        setRange(12, 70, 99);
        ctx.core.StatusDevicesExist = true;
        host.addDevice(QStringLiteral("R61"));
        host.addDevice(QStringLiteral("R63"));
        ctx.settings.DSPort = QStringLiteral("COM1");
        ctx.settings.AdapterType = QStringLiteral("DS9097U"); // as a settings load leaves it
        ctx.sensors.DSPortList = QStringList{QStringLiteral("COM1")};
        // The spare slot and row, as a settings load leaves them.
        auto &t = ctx.sensors.SensorList;
        t.SerialNumber = QStringList{QString()};
        t.SerialDeviceCode = QStringList{QString()};
        t.SensorT05ID = QStringList{QString()};
        t.SensorCalc = QStringList{QString()};
        t.SensorAvg = QStringList{QString()};
        t.SensorErrors = QList<qint32>{0};
        t.SensorResolution = QList<qint16>{0};
        t.SensorPort = QStringList{QString()};
        auto &l = ctx.sensors.LoggedSensorList;
        l.SensorDeviceCode = QStringList{QString()};
        l.SensorDatabaseField = QStringList{QString()};
        l.SensorDeviceType = QList<qint16>{0};
        auto p = std::make_unique<onewire::AccessProvider>(dir.path(), busClockFn);
        provider = p.get();
        ctx.sensors.OneWireProvider = std::move(p);
    }

    // Puts a bus on a port, failing the test on any problem in its text.
    void loadBus(const QString &text, const QString &port = QStringLiteral("COM1"))
    {
        auto &b = port == QLatin1String("COM1") ? bus : bus2;
        const QStringList problems = b->loadText(text);
        ASSERT_TRUE(problems.isEmpty()) << qPrintable(problems.join(u'\n'));
        provider->setBackend(port, b);
    }

    // The one-port state between polls: the adapter open and kept.
    void openOnePort()
    {
        ctx.sensors.OneWireAdapter = provider->getAdapter(QStringLiteral("{DS9097U}"), QStringLiteral("COM1"));
        ctx.sensors.Connected = true;
        ctx.sensors.Multiports = false;
    }

    // A sensor entry with its host device and its on/off table.
    int addEntry(const QString &key, const QString &dc, const QString &calc = QStringLiteral("0"),
                 const QString &port = QStringLiteral("COM1"))
    {
        auto &t = ctx.sensors.SensorList;
        const qsizetype at = t.SerialNumber.size() - 1;
        t.SerialNumber.insert(at, key);
        t.SerialDeviceCode.insert(at, dc);
        t.SensorT05ID.insert(at, QStringLiteral("97"));
        t.SensorCalc.insert(at, calc);
        t.SensorAvg.insert(at, QString());
        t.SensorErrors.insert(at, 0);
        t.SensorResolution.insert(at, 0);
        t.SensorPort.insert(at, port);
        auto &l = ctx.sensors.LoggedSensorList;
        const qsizetype row = l.SensorDeviceCode.size() - 1;
        l.SensorDeviceCode.insert(row, dc);
        l.SensorDatabaseField.insert(row, QStringLiteral("tbl") + key);
        l.SensorDeviceType.insert(row, 11);
        if (!host.device(dc))
            host.addDevice(dc);
        return int(at);
    }

    void setLastState(int slot, bool state)
    {
        ctx.sensors.SensorList.SensorLastState.resize(SensorState::BoardSensors);
        ctx.sensors.SensorList.SensorLastState[slot] = state;
    }
    bool lastState(int slot) const { return ctx.sensors.SensorList.SensorLastState.value(slot); }

    QString onText() { return FormatHTML(ctx, 11, QStringLiteral("ON")).value_or(QString()); }
    QString offText() { return FormatHTML(ctx, 11, QStringLiteral("OFF")).value_or(QString()); }
    // The calls the host saw for one device, without the device code.
    QStringList callsFor(const QString &dc) const
    {
        QStringList out;
        for (const QString &c : host.calls) {
            if (c.section(u' ', 1, 1) != dc)
                continue;
            const QString rest = c.section(u' ', 2);
            out << c.section(u' ', 0, 0) + (rest.isEmpty() ? QString() : u' ' + rest);
        }
        return out;
    }
    int status(const QString &dc) const { return host.device(dc) ? host.device(dc)->status : -1; }
    int sensorErrors() { return host.DeviceValue(QStringLiteral("R63")); }
    int adapterErrors() { return host.DeviceValue(QStringLiteral("R61")); }

    void advanceBus(double seconds) { busClock = busClock.addMSecs(qint64(seconds * 1000)); }

    DiscreteLog discrete;
    QTemporaryDir dir;
    QDateTime busClock = QDateTime::fromSecsSinceEpoch(1709294400, Qt::UTC);
    onewire::Clock busClockFn = [this] { return busClock; };
    onewire::AccessProvider *provider = nullptr;
    std::shared_ptr<onewire::SimulatedBus> bus = std::make_shared<onewire::SimulatedBus>(busClockFn);
    std::shared_ptr<onewire::SimulatedBus> bus2 = std::make_shared<onewire::SimulatedBus>(busClockFn);

private:
    void setRange(int type, int first, int last)
    {
        ctx.sensors.TypeFirstUnit[size_t(type)] = qint16(first);
        ctx.sensors.TypeLastUnit[size_t(type)] = qint16(last);
    }
};
