// The main loop's own cost per tick: 100 sensors on two 1-Wire ports, a
// database row, files, weather and the Quasar board configured, nothing due.
// Goal: well under 50 microseconds a tick, since it runs every second for as
// long as the service runs. One tick in 60 carries the (idle) minute work.
#include "core/commandtimerform.h"
#include "core/plugincontext.h"
#include "core/services/onewireservices.h"
#include "plugin/startup.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "mainloop_bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives for the whole program
}

// A port that falls due is polled by a bus that has nothing to read.
struct IdleBus : OneWireServices
{
    void RenewOneWireProvider() override {}
    void GetDS9097Data(const QString &) override {}
    void DS2405Output(const QString &, bool, int) override {}
    void SetDS2408SwitchMask() override {}
    void PollDS9097Switches() override {}
    void ReleaseHeldAdapter() override {}
};

void configure(PluginContext &ctx, IdleBus &bus)
{
    SettingsVars &set = ctx.settings;
    set.UseDS9097 = true;
    set.DSPort = QStringLiteral("COM1,USB1");
    set.UseDatabase = true;
    set.DataCollectionInterval = QStringLiteral("30000");
    set.UseCSV = {true, true, true};
    set.CSVSampleInterval = {QStringLiteral("30000"), QStringLiteral("30000"), QStringLiteral("30000")};
    set.UseForecast = true;
    set.ForecastUpdateInterval = 30000;
    set.UseQuasar = true;
    set.QuasarSampleInterval = 30000;
    ctx.sensors.DSPortList = {QStringLiteral("COM1"), QStringLiteral("USB1")};
    ctx.sensors.DSSampleIntervalList = {32000, 32000};
    ctx.sensors.DSPortCountdown = {32000, 32000};
    ctx.core.LogCountdown = 30000;
    ctx.core.CSVCountdown = {30000, 30000, 30000};
    ctx.core.ForecastCountdown = 30000;
    ctx.core.QuasarCountdown = 30000;
    SensorTable &list = ctx.sensors.SensorList;
    for (int i = 0; i <= 100; ++i) {
        const bool spare = i == 100;
        list.SerialNumber << (spare ? QString() : QStringLiteral("28%1000000001A").arg(i, 4, 10, QLatin1Char('0')));
        list.SerialDeviceCode << (spare ? QString() : QStringLiteral("[%1").arg(i % 60 + 1));
        list.SensorT05ID << QStringLiteral("97");
        list.SensorCalc << QString();
        list.SensorAvg << QString();
        list.SensorErrors << 0;
        list.SensorResolution << 0;
        list.SensorPort << (i % 2 ? QStringLiteral("USB1") : QStringLiteral("COM1"));
        list.SensorSeen << false;
        list.SensorLastState << false;
    }
    ctx.services.onewire = &bus;
    ctx.core.DebugDay = ctx.now().date().day();
}

void BM_MainLoopTick(benchmark::State &state)
{
    ensureApplication();
    IdleBus bus;
    PluginContext ctx;
    configure(ctx, bus);
    LoadCommAndTimer(ctx);
    CommAndTimerForm &form = *ctx.core.CommAndTimer;
    form.Timer1.setEnabled(false);
    form.ControlTimer.setEnabled(false);
    for (auto _ : state) {
        form.Timer1Elapsed();
        // Keep the ports from falling due during long runs.
        if (ctx.sensors.DSPortCountdown.at(0) < 100)
            ctx.sensors.DSPortCountdown = {32000, 32000};
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MainLoopTick);

} // namespace
