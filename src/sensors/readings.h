#pragma once
// Which devices hold a reading this run has, for the routines that pass
// readings on (the periodic row, the station upload).
//
// A device's string outlives the reading that wrote it: it is kept over a
// restart, and a failed reading leaves it alone. So the readers note each
// reading they show (also one that leaves the string unchanged), and a
// failed reading notes the device as missing unless a good reading of this
// run stands for it (usePreviousOnBadReadings). Readers of values never turn
// a missing reading into 0.

#include <QString>

struct PluginContext;

// A reading reached the device (shown, or equal to what it shows).
void NoteReading(PluginContext &ctx, const QString &code);
// The device's reading failed. With usePreviousOnBadReadings on, the last
// good reading of this run still stands; without one, or with the setting
// off, the device has no reading until the next good one.
void NoteFailedReading(PluginContext &ctx, const QString &code);
// The device showed a reading in this run.
bool ReadSinceStart(const PluginContext &ctx, const QString &code);
// The device's latest reading failed and nothing stands for it.
bool ReadingMissing(const PluginContext &ctx, const QString &code);
