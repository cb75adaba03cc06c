#pragma once
// The two forecast tables and the one-time expansion of an older forecast
// table.
//
// Forecast table (ForecastTable, in the forecast database): ID, then the
// columns of forecast::NimbrixVariables: Time and v_LastUp dates (not null),
// the others text. The expansion adds F1Max..F5Max and F1Min..F5Min (the day
// forecasts times 100) and turns the seven value columns into whole numbers
// (the reading times 100); a column F1MIN in any letter case marks an
// expanded table.
// Comparison table (tblTemperatureForecast, exact name, in the sensor
// database): ID, the date column (DateFieldName), R1..R14, one row per day.
//
// The routines log their own failures and never raise.

struct PluginContext;
namespace dbaccess { class Session; }

// Creates tblTemperatureForecast when the sensor database has no table of
// exactly that name. Runs on the given session (the sensor database) or on
// one of its own.
void CreateTemperatureForecastTable(PluginContext &ctx, dbaccess::Session *session = nullptr);
// Creates the forecast table when the forecast database has none (any
// letter case) and then expands it. Runs on the given session (the forecast
// database) or on one of its own.
void CreateForecastTable(PluginContext &ctx, dbaccess::Session *session = nullptr);
// Expands the forecast table once, while UseForecast is on. All of it runs
// in one transaction without yielding to the event loop (a handler run in a
// yield would wait on the table's locks): a failure leaves the table
// exactly as it was, so the next run can try again. True when the table is expanded (now or before) or
// there is nothing to do; false after a failure or without a forecast table.
bool ExpandForecastTable(PluginContext &ctx);
