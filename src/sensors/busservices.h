#pragma once
// The 1-Wire bus services bound to this folder's routines: the provider
// renewal and full poll (onewirebus.h), the DS2405 outputs
// (onewireoutputs.h), the DS2408 records (ds2408.h), the fast switch poll
// (switchpoll.h) and the held adapter (adapterrelease.h).

#include "core/services/onewireservices.h"

struct PluginContext;

class BusServices : public OneWireServices
{
public:
    explicit BusServices(PluginContext &ctx) : m_ctx(ctx) {}

    void RenewOneWireProvider() override;
    void GetDS9097Data(const QString &port) override;
    void DS2405Output(const QString &deviceCode, bool value, int retries) override;
    void SetDS2408SwitchMask() override;
    void PollDS9097Switches() override;
    void ReleaseHeldAdapter() override;

protected:
    PluginContext &m_ctx;
};
