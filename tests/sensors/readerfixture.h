#pragma once
// The 1-Wire readers on a simulated bus: the sensor fixture's fake host and
// frozen clock, plus a provider whose COM1 is a simulated bus on the same
// clock, with its adapter open in the context as the bus cycle leaves it.
// Sensor registration works as on a plug-in with house codes R and S.

#include "platform/onewire/onewireaccessprovider.h"
#include "platform/onewire/simulatedbus.h"
#include "sensorfixture.h"

#include <QTemporaryDir>

#include <array>

class ReaderFixture : public SensorFixture
{
protected:
    ReaderFixture()
    {
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.core.gBaseCode2 = QStringLiteral("S");
        // Unit ranges of the types while HouseCode is set.
        static constexpr std::array<std::pair<int, int>, 35> ranges{{
            {1, 31},  {33, 33}, {34, 34}, {35, 35}, {36, 36}, {38, 38}, {41, 49}, {40, 40}, {37, 37},
            {39, 39}, {70, 99}, {1, 28},  {70, 99}, {29, 43}, {29, 43}, {29, 43}, {29, 43}, {29, 43},
            {29, 43}, {1, 31},  {51, 58}, {51, 58}, {1, 31},  {46, 46}, {29, 43}, {29, 43}, {29, 43},
            {29, 43}, {29, 43}, {44, 44}, {45, 45}, {48, 48}, {49, 49}, {64, 64}, {65, 65},
        }};
        for (size_t t = 0; t < ranges.size(); ++t) {
            ctx.sensors.TypeFirstUnit[t] = qint16(ranges[t].first);
            ctx.sensors.TypeLastUnit[t] = qint16(ranges[t].second);
        }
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
