#pragma once
// The sensor fixture with a 1-Wire bus: a provider whose COM1 is a
// simulated bus on the fixture's frozen clock, the plug-in's house codes R
// and S, and the error status devices, so that errors are counted.

#include "platform/onewire/onewireaccessprovider.h"
#include "platform/onewire/simulatedbus.h"
#include "sensorfixture.h"

#include <QTemporaryDir>

class OneWireFixture : public SensorFixture
{
protected:
    OneWireFixture()
    {
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.core.gBaseCode2 = QStringLiteral("S");
        ctx.sensors.TypeFirstUnit.fill(90);
        ctx.sensors.TypeLastUnit.fill(99);
        setRange(0, 1, 31);  // Temperature on R
        setRange(11, 1, 28); // Switch on S
        ctx.core.StatusDevicesExist = true;
        for (int unit = 60; unit <= 63; ++unit)
            host.addDevice(QStringLiteral("R%1").arg(unit));
        ctx.sensors.SensorList.resetToSpare();
        ctx.sensors.LoggedSensorList.resetToSpare();
        ctx.settings.DSPort = QStringLiteral("COM1");
        ctx.settings.AdapterType = QStringLiteral("DS9097U");
        ctx.settings.DSSampleInterval = QStringLiteral("10"); // counters divide by the poll interval
        ctx.settings.SignificantDigits = 1;
        ctx.settings.metricTemp = true;
        auto provider = std::make_unique<onewire::AccessProvider>(config.path(), busClock);
        m_provider = provider.get();
        m_provider->setBackend(QStringLiteral("COM1"), bus);
        ctx.sensors.OneWireProvider = std::move(provider);
    }

    // Replaces the bus's devices, failing the test on any problem.
    void loadBus(const QString &text, onewire::SimulatedBus &on)
    {
        const QStringList problems = on.loadText(text);
        ASSERT_TRUE(problems.isEmpty()) << qPrintable(problems.join(u'\n'));
    }
    void loadBus(const QString &text) { loadBus(text, *bus); }

    // A second simulated bus served on another port.
    std::shared_ptr<onewire::SimulatedBus> addBus(const QString &port)
    {
        auto other = std::make_shared<onewire::SimulatedBus>(busClock);
        m_provider->setBackend(port, other);
        return other;
    }

    onewire::AccessProvider &provider() { return *m_provider; }

    void setRange(int type, int first, int last)
    {
        ctx.sensors.TypeFirstUnit[size_t(type)] = qint16(first);
        ctx.sensors.TypeLastUnit[size_t(type)] = qint16(last);
    }

    // The slot of a sensor key, -1 when not registered.
    int slotOf(const QString &key) const
    {
        return int(ctx.sensors.SensorList.SerialNumber.indexOf(key));
    }
    QString deviceOf(const QString &key) const
    {
        const int slot = slotOf(key);
        return slot < 0 ? QString() : ctx.sensors.SensorList.SerialDeviceCode[slot];
    }

    qint32 adapterErrors() { return host.DeviceValue(QStringLiteral("R61")); }
    qint32 sensorErrors() { return host.DeviceValue(QStringLiteral("R63")); }

    QTemporaryDir config;
    onewire::Clock busClock = [this] { return clock.toUTC(); };
    std::shared_ptr<onewire::SimulatedBus> bus = std::make_shared<onewire::SimulatedBus>(busClock);

private:
    onewire::AccessProvider *m_provider = nullptr;
};
