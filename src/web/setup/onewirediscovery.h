#pragma once
// Finds the attached 1-Wire adapters and stores them as the setting DSPort,
// the ports the bus cycle polls: the library's default port first, between
// angle brackets, then COM1..COM15 and USB2..USB15 where an adapter answers.
//
// A port counts only when Config/onewire.ini lists it and its backend
// answers (an owserver its "/" within its time-out, a simulated bus its
// file); the library would otherwise serve any unlisted port through the
// default owserver and list it. The default entry is kept as the library
// names it, also on USB1.
//
// While a bus cycle runs (it yields with the adapter in use) the search is
// refused with a log line and nothing changes.

struct PluginContext;

void PollOneWirePorts(PluginContext &ctx);
