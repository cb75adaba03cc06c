#pragma once
// The settings load. Reads every setting of the plug-in from the host's INI
// files into the context (SettingsVars, the house codes, the sensor model),
// derives the values other subsystems use, re-arms countdowns, timers and
// ports, and rebuilds the sensor map. Runs at start-up and after every save
// of a setup page or of the setup window.
//
// Never throws: each statement that fails is logged with the source
// "Vorlanta" and the load goes on with the next one.

struct PluginContext;

void InitINIVariables(PluginContext &ctx);
