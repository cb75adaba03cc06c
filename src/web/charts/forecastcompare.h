#pragma once
// The forecast comparison table of the trends page's Forecast period:
// tblTemperatureForecast (sensor database), one row per day at 0:00 with
//   R1 / R8    lowest / highest reading of the local temperature sensor,
//   R2 / R9    lowest / highest current temperature of the forecast table,
//   R3..R7     the lows forecast for that day 1 to 5 days before,
//   R10..R14   the highs forecast likewise,
// all 100 times the value, null until a source delivers them.
//
// BuildForecastTable brings it up to date from the forecast table (v_Temp
// and the day list v_Forecast, grouped by day) and the sensor table (the
// LocalTemperatureField column, grouped by day). The first run reads every
// day the forecast table holds; later runs start six days before the
// table's newest day, so a day's row is rewritten until its last forecast
// has been read. A day's forecast columns come from that day's first record
// (the smallest ID); a forecast field that is empty, no number or missing
// leaves its column as it is (one log line per run counts them).
//
// Failures other than a missing comparison table (created on the way) and
// a local column query that fails only once end the run with the log line
// " BuildForecastTable: <error number>," and the error; what was written
// before stays.

struct PluginContext;

void BuildForecastTable(PluginContext &ctx);
