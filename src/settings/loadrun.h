#pragma once
// One run of the settings load: the context it fills, the statement guard
// that logs a failing statement and lets the load go on with the next one,
// INI access through the host, and the reader of the key tables.
//
// A guarded statement that throws is logged as
//   "InitINIVariables sensorType=<t>, index=<n>" + " on line <statement> <error>"
// where t and n are the sensor type and board number the sensor-map step
// computed last (0 before it). A failed assignment leaves its variable as it
// was; a failed test skips the block it guards.

#include "settings/settingskeys.h"

#include <QString>
#include <exception>

struct PluginContext;
class SerialServices;
class WeatherServices;
class PluginServices;
class OneWireServices;
namespace host { class HsApplication; }

class LoadRun
{
public:
    explicit LoadRun(PluginContext &ctx);

    PluginContext &ctx;
    SettingsVars &vars;
    host::HsApplication &hs;

    int lastType = 0;
    int lastIndex = 0;

    // Runs one statement of the load; a failure is logged and swallowed.
    // Returns whether the statement completed.
    template <typename F>
    bool guard(int statement, F &&step)
    {
        try {
            step();
            return true;
        } catch (const std::exception &e) {
            logFailure(e, statement);
            return false;
        }
    }
    void logFailure(const std::exception &e, int statement);

    QString ini(settingskeys::IniFile file, const QString &section, const QString &key, const QString &def);
    QString iniSection(settingskeys::IniFile file, const QString &section);
    // A debug line, built only while DebugLog is on.
    template <typename F>
    void debug(F &&makeText)
    {
        if (debugOn())
            writeDebug(makeText());
    }
    // The host's device reference of a code, -1 when there is none.
    int deviceExists(const QString &code);

    // Reads every key of a group, each as its own statement.
    void readRows(settingskeys::Group group, int statementBase);
    void readRow(const settingskeys::KeyRow &row, int index);

    // The neighbours the load calls; a missing one fails the statement.
    SerialServices &serial();
    WeatherServices &weather();
    PluginServices &plugin();
    OneWireServices &onewire();

private:
    bool debugOn() const;
    void writeDebug(const QString &text);
};
