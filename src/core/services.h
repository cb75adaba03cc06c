#pragma once
// The subsystems as the others call them. Each interface is declared below
// every caller, in src/core/services/; its implementation (and the make*
// factory declared beside the interface) lives in the subsystem's own folder,
// and src/plugin installs it. A lower layer never includes an upper one: it
// calls up only through these interfaces.
//
// A service that is not installed is an error, never a silent no-op:
// RequireService throws VbError(ObjectNotSet), which the caller's top-level
// catch logs like any other failure.

#include "core/vbconvert.h"

class DatabaseServices;
class SerialServices;
class ControlServices;
class WeatherServices;
class WebServices;
class SetupServices;
class PluginServices;
class OneWireServices;
class SettingsServices;
class SensorValueServices;
class WebPages;
class SetupWebPages;
class TrendCharts;
class WindowKit;
class MenuServices;

struct Services
{
    DatabaseServices *database = nullptr;
    SerialServices *serial = nullptr;
    ControlServices *control = nullptr;
    WeatherServices *weather = nullptr;
    WebServices *web = nullptr;
    SetupServices *setup = nullptr;
    PluginServices *plugin = nullptr;
    OneWireServices *onewire = nullptr;
    SettingsServices *settings = nullptr;
    WebPages *pages = nullptr;
    SetupWebPages *setupPages = nullptr;
    SensorValueServices *sensorValues = nullptr;
    // The trends page's charts (web/trends/trendcharts.h).
    TrendCharts *trendCharts = nullptr;
    // The windows' maker (core/windowkit.h); none in a service without a display.
    WindowKit *windows = nullptr;
    // The plug-in's host menu and page link bar (core/services/menuservices.h).
    MenuServices *menus = nullptr;
};

// The installed service, or VbError(ObjectNotSet) when there is none; with a
// name, the error says which service was missing ("Object required: 'X'").
template <typename Service>
Service &RequireService(Service *service, const char *name = nullptr)
{
    if (!service) {
        if (name)
            throw VbError(VbError::ObjectNotSet, QStringLiteral("Object required: '%1'").arg(QLatin1String(name)));
        throw VbError(VbError::ObjectNotSet);
    }
    return *service;
}
