// The 1-Wire library's own cost for one bus cycle over 100 simulated
// thermometers: search, addresses, containers and one reading each. The
// plug-in's bus cycle sits on top of this; its 2 ms budget leaves this part
// well under a millisecond.
#include "platform/onewire/onewireaccessprovider.h"
#include "platform/onewire/simulatedbus.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

static void BM_SearchAndRead100Thermometers(benchmark::State &state)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    onewire::Clock clock = [now] { return now; };
    auto bus = std::make_shared<onewire::SimulatedBus>(clock);
    QString text;
    for (int i = 0; i < 100; ++i)
        text += QStringLiteral("[%1]\ntemperature=wave 20 3 %2\n")
                    .arg(QString::asprintf("%02X000005%04XAA28", i, i))
                    .arg(600 + i);
    bus->loadText(text);
    onewire::AccessProvider provider(QStringLiteral("/nonexistent"), clock);
    provider.setBackend(QStringLiteral("COM1"), bus);
    auto adapter = provider.getAdapter(QStringLiteral("{DS9097U}"), QStringLiteral("COM1"));
    adapter->beginExclusive(true);
    for (auto _ : state) {
        int n = 0;
        for (bool found = adapter->findFirstDevice(); found; found = adapter->findNextDevice()) {
            auto c = adapter->getDeviceContainer(adapter->getAddressAsString());
            auto &t = c->getMostSpecificComponent().as<onewire::TemperatureContainer>();
            onewire::DeviceState s = c->readDevice();
            t.setTemperatureResolution(onewire::TemperatureContainer::RESOLUTION_12_BIT, s);
            t.doTemperatureConvert(s);
            benchmark::DoNotOptimize(t.getTemperature(s));
            ++n;
        }
        if (n != 100)
            state.SkipWithError("expected 100 thermometers");
    }
}
BENCHMARK(BM_SearchAndRead100Thermometers)->Unit(benchmark::kMicrosecond);
