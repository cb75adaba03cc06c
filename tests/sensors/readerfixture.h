#pragma once
// The 1-Wire readers on a simulated bus: the sensor fixture's fake host and
// frozen clock, plus a provider whose COM1 is a simulated bus on the same
// clock, with its adapter open in the context as the bus cycle leaves it.
// Sensor registration works as on a plug-in with house codes R and S.

#include "platform/onewire/onewireaccessprovider.h"
#include "platform/onewire/simulatedbus.h"
#include "sensorfixture.h"
#include "core/sensortypes.h"

#include <QTemporaryDir>

#include <array>

class ReaderFixture : public SensorFixture
{
protected:
    ReaderFixture()
    {
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.core.gBaseCode2 = QStringLiteral("S");
        for (size_t t = 0; t < sensortypes::Table.size(); ++t) {
            ctx.sensors.TypeFirstUnit[t] = qint16(sensortypes::Table[t].firstUnit);
            ctx.sensors.TypeLastUnit[t] = qint16(sensortypes::Table[t].lastUnit);
        }
        // The defaults a settings load gives the readers' settings.
        ctx.settings.DSSampleInterval = QStringLiteral("5");
        ctx.settings.WindCalibration = 1;
        ctx.settings.WindOnThreshold = 5;
        ctx.settings.barocalibrationslope = 1;
        ctx.settings.barocalibrationoffset = 0;
        ctx.settings.SignificantDigits = 1;
        addSlot(QString(), QString()); // the spare, as a settings load leaves it
        ctx.sensors.LoggedSensorList.SensorDeviceCode = QStringList{QString()};
        ctx.sensors.LoggedSensorList.SensorDatabaseField = QStringList{QString()};
        ctx.sensors.LoggedSensorList.SensorDeviceType = QList<qint16>{0};
    }

    // Loads the bus, failing the test on any problem in its text, and opens
    // the adapter of COM1 with exclusive use.
    void load(const QString &text)
    {
        const QStringList problems = bus->loadText(text);
        ASSERT_TRUE(problems.isEmpty()) << qPrintable(problems.join(u'\n'));
        provider.setBackend(QStringLiteral("COM1"), bus);
        ctx.sensors.OneWireAdapter = provider.getAdapter(QStringLiteral("{DS9097U}"), QStringLiteral("COM1"));
        ASSERT_TRUE(ctx.sensors.OneWireAdapter->beginExclusive(true));
    }

    // A known sensor with its host device, before the spare slot.
    void addSensor(const QString &key, const QString &dc)
    {
        addSlot(key, dc);
        if (!dc.isEmpty() && !host.device(dc))
            host.addDevice(dc);
    }

    void addSlot(const QString &key, const QString &dc)
    {
        auto &t = ctx.sensors.SensorList;
        const qsizetype at = t.SerialNumber.isEmpty() ? 0 : t.SerialNumber.size() - 1;
        t.SerialNumber.insert(at, key);
        t.SerialDeviceCode.insert(at, dc);
        t.SensorT05ID.insert(at, QStringLiteral("0"));
        t.SensorCalc.insert(at, QString());
        t.SensorAvg.insert(at, QString());
        t.SensorErrors.insert(at, 0);
        t.SensorResolution.insert(at, 0);
        t.SensorPort.insert(at, QString());
        t.SensorSeen.insert(at, false);
        t.SensorLastState.insert(at, false);
    }

    void set(const QString &address, const QString &property, const QString &value)
    {
        bus->setProperty(address, property, value);
    }

    void advance(int seconds) { clock = clock.addSecs(seconds); }

    QString text(const QString &dc) const { return host.device(dc) ? host.device(dc)->string : QStringLiteral("<none>"); }
    qint32 value(const QString &dc) const { return host.device(dc) ? host.device(dc)->value : -99999; }
    // Host writes to one device, in order ("SetDeviceValue R33 2", ...).
    QStringList callsTo(const QString &dc) const
    {
        QStringList out;
        for (const QString &c : host.calls) {
            const QStringList parts = c.split(u' ');
            if (parts.value(1) == dc)
                out << c;
        }
        return out;
    }
    int sensorErrors() const { return int(monitor.text.count(QStringLiteral("Sensor Error="))); }

    const QString port = QStringLiteral("COM1");
    QTemporaryDir dir;
    onewire::AccessProvider provider{dir.path(), [this] { return clock; }};
    std::shared_ptr<onewire::SimulatedBus> bus = std::make_shared<onewire::SimulatedBus>([this] { return clock; });
};
