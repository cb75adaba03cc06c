#pragma once
// The neighbouring subsystems as the plug-in core and the sensor layer call
// them. Each interface is declared in its subsystem's folder, or in
// core/services/ when a lower layer calls it; a caller that finds one
// missing throws (core/services/required.h).

class DatabaseServices;
class SerialServices;
class ControlServices;
class WeatherServices;
class WebServices;
class SetupServices;
class PluginServices;
class OneWireServices;
class SettingsServices;
class WebPages;
class SetupWebPages;
class WindowKit;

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
    // The windows' maker (core/windowkit.h); none in a service without a display.
    WindowKit *windows = nullptr;
};
