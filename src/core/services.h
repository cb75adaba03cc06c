#pragma once
// The neighbouring subsystems as the plug-in core and the sensor layer call
// them. Each interface is declared in its subsystem's folder; until a
// subsystem is built, a stand-in of the same interface is installed.

class DatabaseServices;
class SerialServices;
class ControlServices;
class WeatherServices;
class WebServices;
class SetupServices;
class WindowKit;

struct Services
{
    DatabaseServices *database = nullptr;
    SerialServices *serial = nullptr;
    ControlServices *control = nullptr;
    WeatherServices *weather = nullptr;
    WebServices *web = nullptr;
    SetupServices *setup = nullptr;
    // The windows' maker (core/windowkit.h); none in a service without a display.
    WindowKit *windows = nullptr;
};
