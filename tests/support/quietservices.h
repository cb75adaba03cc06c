#pragma once
// Plug-in and 1-Wire bus services for tests that run the settings load but
// do not watch what it asks of them. The plug-in services do nothing (no
// priority change, no debug file, no timers, no event receiver); the bus is
// the real one except that the access provider is never renewed, so no test
// opens an adapter by loading its settings. A test that watches one call
// overrides it.

#include "core/plugincontext.h"
#include "core/services/pluginservices.h"
#include "sensors/busservices.h"

class QuietPlugin : public PluginServices
{
public:
    void SetProcessPriority(qint32) override {}
    void OpenDebugLogFile() override {}
    void CreateFolders(const QString &) override {}
    void setControlTimerInterval(int) override {}
    void setCK1610Timer(int, bool) override {}
    void setSwitchPollTimer(int, bool) override {}
    host::HostEventSink *eventSink() override { return nullptr; }
};

class BusWithoutProvider : public BusServices
{
public:
    using BusServices::BusServices;
    void RenewOneWireProvider() override {}
};

// Both, installed in a context that outlives them.
struct SettingsLoadPeers
{
    explicit SettingsLoadPeers(PluginContext &ctx) : bus(ctx)
    {
        ctx.services.plugin = &plugin;
        ctx.services.onewire = &bus;
    }
    QuietPlugin plugin;
    BusWithoutProvider bus;
};
