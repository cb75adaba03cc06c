#pragma once
// Calls from the plug-in core into subsystems that are built elsewhere: the
// sensor value routines, the trigger subsystem, the setup window and the data
// monitor window, and the browser.
//
// The core holds one CoreHooks in CoreState (ctx.core.hooks). WireCoreHooks
// (src/plugin/corehooks.h) connects every member to its subsystem once the
// plug-in's services exist (the hspi constructor); until then every member does nothing: value
// routines hand their value back unchanged, the others return. Tests replace
// single members with fakes.

#include <QString>
#include <functional>
#include <optional>

struct PluginContext;

struct CoreHooks
{
    // The calibrated value text of a device's reading (sensor layer:
    // Calibrate(device code, value text, SensorType)). Empty after a logged
    // failure: the caller leaves the device as it is.
    std::function<std::optional<QString>(const QString &deviceCode, const QString &value, qint16 sensorType)>
        Calibrate = [](const QString &, const QString &value, qint16) { return std::optional<QString>(value); };

    // The device status text of a value (sensor layer: FormatHTML(SensorType,
    // value, image)); called only while UseHTML is on. Empty after a logged
    // failure, as above.
    std::function<std::optional<QString>(qint16 sensorType, const QString &value, const QString &image)>
        FormatHTML = [](qint16, const QString &value, const QString &) { return std::optional<QString>(value); };

    // A host status change of a device (triggers and device control:
    // CheckDeviceEvent(device code, status)).
    std::function<void(const QString &deviceCode, qint16 status)> CheckDeviceEvent =
        [](const QString &, qint16) {};

    // Loads and shows the setup window Dialog; modal returns when it closes.
    std::function<void(bool modal)> ShowSetupDialog = [](bool) {};

    // Loads the data monitor window EchoWindow, switches EchoOn on and shows
    // the window; modal returns when it closes.
    std::function<void(bool modal)> ShowEchoWindow = [](bool) {};

    // Opens a page address or a local document in the user's browser. Empty
    // (the default): the desktop's browser when there is a display, else a
    // host log line with the address (OpenInBrowser, core/browser.h).
    std::function<void(const QString &address)> OpenInBrowser;

    // The fast switch poll of every port (the tick of Timer3). Empty: the
    // fast poll PollDS9097Switches.
    std::function<void()> PollDS9097Switches;

    // Starts a sample of the Quasar 3145 board by raising DTR on its port
    // (the board parser drops it after the fourth line). Empty: nothing.
    std::function<void()> StartQuasarSample;
};
