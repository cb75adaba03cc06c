#pragma once
// The settings services bound to the settings load of this folder.

#include "core/services/settingsservices.h"

struct PluginContext;

class SettingsLoad final : public SettingsServices
{
public:
    explicit SettingsLoad(PluginContext &ctx) : m_ctx(ctx) {}
    void InitINIVariables() override;

private:
    PluginContext &m_ctx;
};
