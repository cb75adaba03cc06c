#pragma once
// How the full 1-Wire poll turns a device it found into a read: the name it
// dispatches on, the action each name selects (one table), and the routines
// behind the actions. The routines are handed in, so tests can watch the
// poll call them; the plug-in always uses OneWireRoutines::standard().

#include <QString>

#include <array>
#include <functional>

struct PluginContext;

enum class OneWireAction : int {
    None,         // known or unknown, nothing to read
    Button,       // DS1990A: present or not
    Thermochron,  // DS1921
    Counter,      // DS2423
    DS18B20,
    DS1822,
    DS1920,       // DS1920 and DS1820
    SingleSwitch, // DS2405
    DualSwitch,   // DS2406, DS2413: channel A, then B
    EightChannel, // DS2408: switches or a wind vane
    DS2438,
    DS2450,
    DS2760,
    Count
};

// The name a device is dispatched on: "DS2408" for family 29 and "DS2413"
// for family 3A whatever the library calls them (the library's names for
// those families varied), the Thermochron's long variant names as "DS1921",
// else the library's name.
QString OneWireDeviceName(const QString &address, const QString &libraryName);

// The action of a dispatch name; None for names without a reader.
OneWireAction OneWireActionOf(const QString &name);

// A read: true when it FAILED. `channel` is 0 or 1 for dual switches and 0
// for everything else.
using OneWireRead = std::function<bool(PluginContext &ctx, const QString &address, const QString &port, int channel)>;
using OneWireOutput = std::function<void(PluginContext &ctx, const QString &deviceCode, bool value, int retry)>;

struct OneWireRoutines
{
    // Indexed by OneWireAction; empty for None.
    std::array<OneWireRead, size_t(OneWireAction::Count)> read;
    // Replays a queued output.
    OneWireOutput output;

    OneWireRead &operator[](OneWireAction a) { return read[size_t(a)]; }
    const OneWireRead &operator[](OneWireAction a) const { return read[size_t(a)]; }

    // The readers of onewirereaders.h, FindDevice for buttons, DS2405Output.
    static const OneWireRoutines &standard();
};

// Runs the action for one device: every channel of it, and once more when
// that failed. Actions that read nothing (None, Button) run once. True when
// the last run failed.
bool RunOneWireAction(PluginContext &ctx, const OneWireRoutines &routines, OneWireAction action,
                      const QString &address, const QString &port);

// The full poll of a port with the given routines (GetDS9097Data(ctx, port)
// is this with the standard ones).
void GetDS9097Data(PluginContext &ctx, const QString &port, const OneWireRoutines &routines);
