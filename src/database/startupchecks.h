#pragma once
// The database checks of start-up: is the sensor table there (it is made,
// empty, when the configured database lacks it) and when was its last
// sample; the rows an earlier run kept for it (database/keptrows.h) are
// written; the last known states of the eight Relay05 relays; when
// was the last forecast sample. Each check logs what it found; a missing or
// unreachable database never stops start-up: when the server does not
// answer the sensor table check, the checks run once it does.

#include <QDateTime>
#include <array>
#include <functional>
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

// Asks the configured database server (PostgreSQL) without waiting, as
// soon as the settings are read: its answer is then usually in before the
// checks below open their first session.
void AskDatabaseServers(PluginContext &ctx);

// Sets DatabaseCreated when the sensor table answers, or answers once made.
// Never raises. When the server does not answer, the checks run once it
// does, and `later` gets what they found then (the result returned now has
// every relay off and, with forecasts on, no forecast sample).
StartupDatabaseResult CheckDatabasesAtStartup(PluginContext &ctx,
                                              std::function<void(const StartupDatabaseResult &)> later = {});
