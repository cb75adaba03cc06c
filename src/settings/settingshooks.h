#pragma once
// What the settings load asks of the other subsystems. The load decides
// *when* each of these runs (its order is part of its contract); the owning
// subsystem decides *how*. Every hook defaults to doing nothing, so a context
// without the neighbour still loads its settings; the plug-in wires the real
// routines in one place at start-up.
//
// Hooks never receive secrets (passwords, licence or partner keys).

#include <QString>
#include <functional>

namespace host { class HostEventSink; }

struct SettingsHooks
{
    enum class Board { Temp05, Quasar, CK1610 };

    // --- Plug-in core ---------------------------------------------------
    // Raise the plug-in's process to the given priority class (0x8000,
    // above normal). Called at every load while NormalPriority is off.
    std::function<void(qint32 priorityClass)> SetProcessPriority = [](qint32) {};
    // Interval of the control timer (triggers and monitored actions).
    std::function<void(int milliseconds)> setControlTimerInterval = [](int) {};
    // Interval and state of the CK1610 poll timer (milliseconds 0 when the
    // load only disables it: the interval is then left as it is).
    std::function<void(int milliseconds, bool enabled)> setCK1610Timer = [](int, bool) {};
    // Interval and state of the fast 1-Wire switch poll timer.
    std::function<void(int milliseconds, bool enabled)> setSwitchPollTimer = [](int, bool) {};
    // Start a new debug file (or drop the current one) and record
    // DebugLog || DebugLog2 in CoreState::DebugLogOpen.
    std::function<void()> OpenDebugLogFile = [] {};
    // Create the missing folders on the way to a file path.
    std::function<void(const QString &filePath)> CreateFolders = [](const QString &) {};
    // Host device lookup by code: the device's reference, -1 when none (0
    // after a failed host call, which the caller then treats as existing).
    // Empty: the load asks hs itself with the call that matches the host.
    std::function<int(const QString &deviceCode)> hsDeviceExists;
    // The receiver of host events (the timer form) given to RegisterEventCB.
    std::function<host::HostEventSink *()> eventSink = []() -> host::HostEventSink * { return nullptr; };

    // --- Weather and external data ----------------------------------------
    // Parse the column definition of a delimited-file slot (0..2).
    std::function<void(int slot)> DoCSVMap = [](int) {};
    // Create missing devices and [Database] entries of a column definition
    // (the raw text of CSVFormat, CSVFormat2 or CSVFormat3).
    std::function<void(const QString &definition)> MapCSVFiles = [](const QString &) {};
    // True when a column of any delimited-file definition feeds this device
    // code (upper case).
    std::function<bool(const QString &deviceCode)> csvFeedsDevice = [](const QString &) { return false; };

    // --- Database logging -------------------------------------------------
    // Board-sensor discovery starts again: DiscoveryRunSeen := false,
    // SensorDiscovery := true.
    std::function<void()> restartBoardDiscovery = [] {};

    // --- Serial boards ----------------------------------------------------
    // Both open-failure counters of the board ports back to 0.
    std::function<void()> resetPortOpenFailures = [] {};
    // Called, in the order Temp05, Quasar, CK1610, for each board that is
    // switched on and has a port setting. When the board's open flag is
    // false the serial side runs its opener (InitCommPort, InitQuasarPort,
    // InitCK1610Port) and stores the result in that flag; an open port is
    // left alone. The load never closes a port.
    std::function<void(Board board, const QString &port)> openBoardPort = [](Board, const QString &) {};
    // Temp05 watchdog: WatchdogCountdown := WatchdogReload (already set in
    // SettingsVars), WatchdogIndex := 1. Called at every load while UseTemp05.
    std::function<void()> rearmBoardWatchdog = [] {};
    // The Relay05 state query starts again at its first step.
    std::function<void()> resetRelay05Query = [] {};
    // Register the four Quasar 3145 sensors (while UseQuasar).
    std::function<void()> RecordQuasarInfo = [] {};

    // --- 1-Wire bus ------------------------------------------------------
    // With several ports: end exclusive use of a held adapter, release it
    // and clear Connected, so each port's poll opens its own adapter.
    // Does nothing when no adapter is held.
    std::function<void()> releaseSharedAdapter = [] {};
    // Replace the 1-Wire access provider by a new one (while UseDS9097).
    std::function<void()> createOneWireProvider = [] {};
    // One full poll of a 1-Wire port.
    std::function<void(const QString &port)> GetDS9097Data = [](const QString &) {};
    // Drive a DS2405 output (device code, value, retry count).
    std::function<void(const QString &deviceCode, bool value, int retries)> DS2405Output =
        [](const QString &, bool, int) {};
    // Add a DS2408 record for every DS2408 address of the sensor table that
    // has none yet.
    std::function<void()> SetDS2408SwitchMask = [] {};
};
