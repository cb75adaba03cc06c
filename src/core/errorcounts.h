#pragma once
// Saving the sensors' error counts into their [Devices] entries, so the
// counts survive a restart.
//
// Every channel's entry is written whole from memory: "dc,T05ID,Calc,Errors,
// Resolution" within double quotes, Calc being SensorCalc followed by ";" and
// SensorAvg when SensorAvg is not empty. Fields changed in memory since the
// load (a device code set by registration) are saved with the change. An
// entry whose stored text means what memory holds (core/mapentries.h) keeps
// its text: it is not written.

struct PluginContext;

// Writes slots 0..n-1 of the sensor list in slot order; nothing when the list
// is empty. On a failure it stops, keeps the entries already written and logs
// the slot and the sizes of the list's arrays.
void SaveErrorCounts(PluginContext &ctx);
