// One full 1-Wire poll over 100 simulated thermometers, as the main loop
// runs it: search, dispatch, the thermometer readers with calibration
// look-up, HTML status strings written into the host's devices, the data
// monitor echo. The simulated bus converts instantly, so the time measured
// is our own CPU time (plug-in plus library), with no conversion wait in it.
// Goal: under 2 ms per cycle.
//
// BM_LibraryShare measures the library's part of the same cycle on its own
// (search, containers, one reading each), so the plug-in's share is the
// difference.

#include "core/plugincontext.h"
#include "platform/onewire/onewireaccessprovider.h"
#include "platform/onewire/simulatedbus.h"
#include "sensors/onewirebus.h"
#include "core/services/serialservices.h"
#include "support/fakehost.h"

#include <QHash>

#include <benchmark/benchmark.h>

namespace {

constexpr int kThermometers = 100;

QString addressOf(int i)
{
    return QString::asprintf("%02X000005%04XAA28", i, i);
}

// The data monitor window: keeps its traffic text like the real one.
class Monitor final : public SerialServices
{
public:
    QString CommData() const override { return m_text; }
    void setCommData(const QString &t) override { m_text = t; }
    bool Freeze() const override { return false; }
    void ScrollEchoWindows() override {}
    bool InitCommPort(const QString &) override { return false; }
    bool InitQuasarPort(const QString &) override { return false; }
    bool InitCK1610Port(const QString &) override { return false; }
    void CloseCommPort(const QString &) override {}
    void TemperatureSend(const QString &) override {}
    void DoSendQueue() override {}
    void SendRelayCommand(const QString &) override {}
    void CK1610Send(const QString &) override {}
    void RecordQuasarInfo() override {}
    void loadEchoWindow() override {}
    void showEchoWindow(bool) override {}
    void unloadEchoWindow() override {}
    bool echoOn() const override { return false; }
    void shortenTemp05QuietTime() override {}
    void askForSensorListOnce() override {}

private:
    QString m_text;
};

// The test host keeps its devices in a list searched by name; a real host
// indexes them. Device calls by code go through an index here, so the host's
// own cost does not swamp the plug-in's.
class IndexedHost final : public FakeHost
{
public:
    struct Device
    {
        QString string;
        qint32 value = 0;
        int status = 3;
        QDateTime lastChange;
    };

    // The device is also one of the host's list, which a walk over every
    // device goes through (the registration of a new sensor does).
    void add(const QString &code)
    {
        m_refs.insert(code.toUpper(), addDevice(code));
        m_devices.insert(code.toUpper(), Device{});
    }
    int DeviceExists(const QString &code) override { return m_refs.value(code.toUpper(), -1); }
    int DeviceExistsRef(const QString &code) override { return m_refs.value(code.toUpper(), -1); }

    QString DeviceString(const QString &code) override { return at(code).string; }
    void SetDeviceString(const QString &code, const QString &text) override { at(code).string = text; }
    qint32 DeviceValue(const QString &code) override { return at(code).value; }
    void SetDeviceValue(const QString &code, qint32 value) override { at(code).value = value; }
    int DeviceStatus(const QString &code) override { return at(code).status; }
    void setdevicestatus(const QString &code, int status) override { at(code).status = status; }
    QDateTime devicelastchange(const QString &code) override { return at(code).lastChange; }
    void SetDeviceLastChange(const QString &code, const QDateTime &when) override { at(code).lastChange = when; }
    bool isOn(const QString &code) override { return at(code).status == 2; }

private:
    Device &at(const QString &code)
    {
        const auto it = m_devices.find(code.toUpper());
        if (it == m_devices.end())
            throw platform::HostError(QStringLiteral("no device ") + code);
        return it.value();
    }

    QHash<QString, Device> m_devices;
    QHash<QString, int> m_refs;
};

struct Rig
{
    IndexedHost host;
    Monitor monitor;
    PluginContext ctx;
    QDateTime now = QDateTime::currentDateTime();
    QDateTime nowUtc = now.toUTC(); // the bus's clock, kept apart from local time conversions
    std::shared_ptr<onewire::SimulatedBus> bus;

    // The last `withoutCode` thermometers on the bus are new, and every unit
    // of their type's range and the spare units are taken: they find no
    // device code.
    explicit Rig(int withoutCode = 0)
    {
        onewire::Clock clock = [this] { return nowUtc; };
        ctx.hs = &host;
        ctx.HostCallback = &host;
        ctx.now = [this] { return now; };
        ctx.services.serial = &monitor;
        ctx.settings.UseHTML = true;
        ctx.settings.DSPort = QStringLiteral("COM1");
        ctx.settings.AdapterType = QStringLiteral("DS9097U");
        ctx.settings.SignificantDigits = 1;
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.core.gBaseCode2 = QStringLiteral("S");
        ctx.core.StatusDevicesExist = true;
        for (int unit = 60; unit <= 63; ++unit)
            host.add(QStringLiteral("R%1").arg(unit));

        // The sensor table as a settings load leaves it: 100 known
        // thermometers on two house codes, and the spare slot.
        QString text;
        SensorTable &t = ctx.sensors.SensorList;
        for (int i = 0; i <= kThermometers; ++i) {
            const bool spare = i == kThermometers;
            const QString address = spare ? QString() : addressOf(i);
            const QString dc = spare ? QString() : QStringLiteral("%1%2").arg(i < 50 ? 'R' : 'T').arg(i % 50 + 1);
            t.SerialNumber << address;
            t.SerialDeviceCode << dc;
            t.SensorT05ID << QStringLiteral("97");
            t.SensorCalc << QStringLiteral("0");
            t.SensorAvg << QString();
            t.SensorErrors << 0;
            t.SensorResolution << 0;
            t.SensorPort << QStringLiteral("COM1");
            if (spare)
                break;
            if (i >= kThermometers - withoutCode) {
                for (auto *column : {&t.SerialNumber, &t.SerialDeviceCode, &t.SensorT05ID, &t.SensorCalc,
                                     &t.SensorAvg, &t.SensorPort})
                    column->removeLast();
                t.SensorErrors.removeLast();
                t.SensorResolution.removeLast();
                text += QStringLiteral("[%1]\ntemperature=wave 20 3 %2\n").arg(address).arg(600 + i);
                continue;
            }
            host.add(dc);
            text += QStringLiteral("[%1]\ntemperature=wave 20 3 %2\n").arg(address).arg(600 + i);
        }
        if (withoutCode > 0) {
            for (int unit = 1; unit <= 99; ++unit)
                if (host.DeviceExists(QStringLiteral("R%1").arg(unit)) < 0)
                    host.add(QStringLiteral("R%1").arg(unit));
        }
        bus = std::make_shared<onewire::SimulatedBus>(clock);
        bus->loadText(text);
        auto provider = std::make_unique<onewire::AccessProvider>(QStringLiteral("/nonexistent"), clock);
        provider->setBackend(QStringLiteral("COM1"), bus);
        ctx.sensors.OneWireProvider = std::move(provider);
    }
};

void BM_BusCycle100Thermometers(benchmark::State &state)
{
    Rig rig;
    GetDS9097Data(rig.ctx, QStringLiteral("COM1")); // opens the adapter, first strings
    for (auto _ : state) {
        // Ten seconds between polls, so most readings and strings change.
        rig.now = rig.now.addSecs(10);
        rig.nowUtc = rig.nowUtc.addSecs(10);
        GetDS9097Data(rig.ctx, QStringLiteral("COM1"));
    }
    if (rig.host.DeviceValue(QStringLiteral("R61")) != 0 || rig.host.DeviceValue(QStringLiteral("R63")) != 0)
        state.SkipWithError("the cycle counted errors");
    if (rig.host.DeviceString(QStringLiteral("T50")).isEmpty())
        state.SkipWithError("the last thermometer shows nothing");
}
BENCHMARK(BM_BusCycle100Thermometers)->Unit(benchmark::kMicrosecond);

// The same poll with 61 known thermometers and 39 new ones that find no free
// device code (every unit of R is taken). After their first search they wait
// for the codes to change; were they searched again at every poll, each
// would walk every host device and every unit.
void BM_BusCycle39WithoutCode(benchmark::State &state)
{
    constexpr int kWithoutCode = 39;
    Rig rig(kWithoutCode);
    GetDS9097Data(rig.ctx, QStringLiteral("COM1")); // the first search of each
    for (auto _ : state) {
        rig.now = rig.now.addSecs(10);
        rig.nowUtc = rig.nowUtc.addSecs(10);
        GetDS9097Data(rig.ctx, QStringLiteral("COM1"));
    }
    if (rig.ctx.sensors.NoCodeReported.size() != kWithoutCode)
        state.SkipWithError("not every new thermometer was left without a code");
    if (rig.host.DeviceString(QStringLiteral("T11")).isEmpty())
        state.SkipWithError("the last known thermometer shows nothing");
}
BENCHMARK(BM_BusCycle39WithoutCode)->Unit(benchmark::kMicrosecond);

void BM_LibraryShare(benchmark::State &state)
{
    Rig rig;
    auto adapter = rig.ctx.sensors.OneWireProvider->getAdapter(QStringLiteral("{DS9097U}"), QStringLiteral("COM1"));
    adapter->beginExclusive(true);
    for (auto _ : state) {
        rig.nowUtc = rig.nowUtc.addSecs(10);
        for (bool found = adapter->findFirstDevice(); found; found = adapter->findNextDevice()) {
            const QString address = adapter->getAddressAsString();
            auto c = adapter->getDeviceContainer(address);
            benchmark::DoNotOptimize(c->getName());
            auto &t = c->getMostSpecificComponent().as<onewire::TemperatureContainer>();
            onewire::DeviceState s = c->getMostSpecificComponent().readDevice();
            t.setTemperatureResolution(onewire::TemperatureContainer::RESOLUTION_12_BIT, s);
            t.doTemperatureConvert(s);
            benchmark::DoNotOptimize(t.getTemperature(s));
        }
    }
}
BENCHMARK(BM_LibraryShare)->Unit(benchmark::kMicrosecond);

} // namespace
