#pragma once
// What the settings load asks of parts of the plug-in that have no service
// interface of their own: the timers of the hidden timer form, the 1-Wire
// bus and the process priority. The load decides *when* each runs (its
// order is part of its contract); the owner decides *how*.
//
// Every hook may stay empty: the load then calls the plug-in's own routine
// where one exists (SetProcessPriority, OpenDebugLogFile, CreateFolders,
// RenewOneWireProvider, GetDS9097Data, DS2405Output) and otherwise does
// nothing, so a context without the neighbour still loads its settings. Tests set them to watch the load. Hooks never receive
// secrets (passwords, licence or partner keys).

#include <QString>
#include <functional>

namespace host { class HostEventSink; }

struct SettingsHooks
{
    // --- Plug-in core ---------------------------------------------------
    // Raise the plug-in's process to a priority class (0x8000, above
    // normal); called at every load while NormalPriority is off.
    std::function<void(qint32 priorityClass)> SetProcessPriority;
    // Start a new debug file (or drop the current one); records
    // DebugLog || DebugLog2 in CoreState::DebugLogOpen.
    std::function<void()> OpenDebugLogFile;
    // Create the missing folders on the way to a file path.
    std::function<void(const QString &filePath)> CreateFolders;
    // Interval of the control timer (triggers and monitored actions).
    std::function<void(int milliseconds)> setControlTimerInterval;
    // Interval and state of the CK1610 poll timer; milliseconds is 0 when
    // the load only disables it (the interval then stays as it is).
    std::function<void(int milliseconds, bool enabled)> setCK1610Timer;
    // Interval and state of the fast 1-Wire switch poll timer.
    std::function<void(int milliseconds, bool enabled)> setSwitchPollTimer;
    // The receiver of host events (the timer form) given to RegisterEventCB.
    std::function<host::HostEventSink *()> eventSink;

    // --- Serial boards ----------------------------------------------------
    // Both open-failure counters of the board ports back to 0.
    std::function<void()> resetPortOpenFailures;

    // --- 1-Wire bus ------------------------------------------------------
    // Renew the 1-Wire access provider (while UseDS9097); the plug-in's own
    // keeps the provider and re-reads onewire.ini (RenewOneWireProvider).
    std::function<void()> createOneWireProvider;
    // One full poll of a 1-Wire port.
    std::function<void(const QString &port)> GetDS9097Data;
    // Drive a DS2405 output (device code, value, retry count).
    std::function<void(const QString &deviceCode, bool value, int retries)> DS2405Output;
    // Add a DS2408 record for every DS2408 address of the sensor table that
    // has none yet.
    std::function<void()> SetDS2408SwitchMask;
};
