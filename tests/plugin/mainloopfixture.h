#pragma once
// The main loop on a context of the test's own: the neighbours record their
// calls, the bus is one the test drives, and both clocks are the test's (the
// wall clock of the context and the steady clock Timer1 counts by).

#include "core/commandtimerform.h"
#include "core/plugincontext.h"
#include "core/services/onewireservices.h"
#include "plugin/startup.h"
#include "recordingservices.h"
#include "support/fakehost.h"
#include "support/testcontext.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

// The bus as the main loop drives it: full polls only.
struct PollingBus : OneWireServices
{
    std::function<void(const QString &port)> poll;
    std::function<void()> switches;
    void GetDS9097Data(const QString &port) override { poll(port); }
    void PollDS9097Switches() override { switches(); }
    void ReleaseHeldAdapter() override { ADD_FAILURE() << "ReleaseHeldAdapter"; }
    void RenewOneWireProvider() override { ADD_FAILURE() << "RenewOneWireProvider"; }
    void DS2405Output(const QString &, bool, int) override { ADD_FAILURE() << "DS2405Output"; }
    void SetDS2408SwitchMask() override { ADD_FAILURE() << "SetDS2408SwitchMask"; }
};

class MainLoop : public ::testing::Test
{
protected:
    MainLoop() : services(ctx)
    {
        wireContext(ctx, host).root(root.path()).clock(clock);
        ctx.core.DebugDay = clock.date().day();
        bus.poll = [this](const QString &port) { services.trace << QStringLiteral("GetDS9097Data(%1)").arg(port); };
        ctx.services.onewire = &bus;
        bus.switches = [this] { services.trace << QStringLiteral("PollDS9097Switches"); };
        // The Quasar sample starts by raising DTR on its port.
        services.serial.onQuasarDTR = [this](bool raised) {
            if (raised)
                services.trace << QStringLiteral("StartQuasarSample(day %1)").arg(ctx.core.DebugDay);
        };
        LoadCommAndTimer(ctx);
        form = ctx.core.CommAndTimer.get();
        form->useSteadyClock([this] { return steadyMs; });
    }

    // Every call of the next `count` minutes, each prefixed with its minute.
    QStringList callsOver(int count)
    {
        QStringList calls;
        for (int minute = 1; minute <= count; ++minute) {
            for (int t = 0; t < 60; ++t)
                form->Timer1Elapsed();
            for (const QString &call : services.take())
                calls << QStringLiteral("%1 %2").arg(minute).arg(call);
        }
        return calls;
    }
    // The calls of each tick, one entry per tick: "t<n>: call call".
    QStringList ticks(int count)
    {
        QStringList out;
        for (int t = 1; t <= count; ++t) {
            form->Timer1Elapsed();
            out << QStringLiteral("t%1: %2").arg(t).arg(services.take().join(u' '));
        }
        return out;
    }
    void usePorts(const QStringList &ports, const QList<qint16> &intervals)
    {
        ctx.settings.UseDS9097 = true;
        ctx.settings.DSPort = ports.join(u',');
        ctx.sensors.DSPortList = ports;
        ctx.sensors.DSSampleIntervalList = intervals;
        ctx.sensors.DSPortCountdown = QList<qint16>(ports.size(), 0); // as the settings load leaves them
    }

    QTemporaryDir root;
    FakeHost host;
    PluginContext ctx;
    RecordingServices services;
    PollingBus bus;
    QDateTime clock{QDate(2026, 3, 5), QTime(23, 58, 30)};
    qint64 steadyMs = 0; // the main loop's steady clock, in ms
    CommAndTimerForm *form = nullptr;
};
