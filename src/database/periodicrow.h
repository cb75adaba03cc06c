#pragma once
// The periodic sensor row: one row of the current reading of every logged
// analog device, each stored as the reading times 100 (half to even), and
// the housekeeping that runs with it (site averaging, the composite error
// rate, the end of start-up discovery, the weather upload and the board's
// one-time sensor-list request).

struct PluginContext;

// No arguments, no result; never raises.
void Log_Temperature(PluginContext &ctx);

// Closes the connection the periodic row keeps; work that replaces or
// restores the database file calls it first.
void ReleasePeriodicRow(PluginContext &ctx);
