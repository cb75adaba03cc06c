#pragma once
// The database checks of start-up: is the sensor table there (it is made,
// empty, when the configured database lacks it) and when was its last
// sample; the rows an earlier run kept for it (database/keptrows.h) are
// written; the last known states of the eight Relay05 relays; when
// was the last forecast sample. Each check logs what it found; a missing or
// unreachable database never stops start-up.

#include <QDateTime>
#include <array>
#include <optional>

struct PluginContext;

struct StartupDatabaseResult
{
    // Relay n+1 was last on (its table's newest Discrete value).
    std::array<bool, 8> Relay05State{};
    // New value of LastForecastSample; nullopt keeps the old one (a forecast
    // database that has not been named yet).
    std::optional<QDateTime> LastForecastSample;
};

// Sets DatabaseCreated when the sensor table answers, or answers once made.
// Never raises.
StartupDatabaseResult CheckDatabasesAtStartup(PluginContext &ctx);
