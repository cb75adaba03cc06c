#pragma once
// The settings load. Reads every setting of the plug-in from the host's INI
// files into the context (SettingsVars, the house codes, the sensor model),
// derives the values other subsystems use, re-arms countdowns, timers and
// ports, and rebuilds the sensor map. Runs at start-up and after every save
// of a setup page or of the setup window.
//
// Never throws: each statement that fails is logged with the source
// "Vorlanta" and the load goes on with the next one.

#include <QString>

struct PluginContext;
namespace settingskeys { struct KeyRow; }

void InitINIVariables(PluginContext &ctx);

// The load's line for a stored value it does not run (unsafe for its key):
// "<file> [<section>] <key>=<value> is not <check>; the default <d> is
// used" (or "; <v> is used" where a refused value runs as another value).
void LogRefusedSetting(PluginContext &ctx, const settingskeys::KeyRow &row, const QString &key, const QString &stored);
// Logs a stored text whose reading gives a value outside its key's range,
// with that value and the one that runs instead.
void LogReplacedSetting(PluginContext &ctx, const settingskeys::KeyRow &row, const QString &key, const QString &stored,
                        double value);
