#pragma once
// The settings load as the lower layers call it: the database environment
// reloads the settings after it made devices.
//
// Implemented by SettingsLoad (settings/settingsload.h); tests install fakes.

class SettingsServices
{
public:
    virtual ~SettingsServices() = default;

    // Reads every setting again (InitINIVariables).
    virtual void InitINIVariables() = 0;
};
