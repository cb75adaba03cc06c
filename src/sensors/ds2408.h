#pragma once
// The 8-channel switch (family 29), used either as eight switch and relay
// channels, each with its own sensor entry, or as a wind vane whose eight
// inputs form a direction count (a Wind Direction entry, letter "D").
//
// Each switch has one DS2408 record in DS2408Dictionary, keyed by its
// 16-digit address; its `value` is the channel byte last read or written,
// from which the outputs build the next byte. Records are made by
// SetDS2408SwitchMask and kept for the life of the process.
//
// The channel byte (bit n = channel n) is built from the channels the
// address's entries name: a Relay entry ("Y") gives its output transistor
// (true = conducting), any other its pin level; channels without an entry
// read 0.
//
// DS2408Options is declared with the other readers (onewirereaders.h).

#include <QString>
#include <optional>

struct PluginContext;

// Adds a record for every DS2408 with a Switch or Relay entry that has none;
// existing records keep their value. A vane-only DS2408 gets none.
void SetDS2408SwitchMask(PluginContext &ctx);

// The channel byte, 0 after an error (logged "GetDS2408 iBit=...").
int GetDS2408(PluginContext &ctx, const QString &address);

// The raw input levels as a number (channel 7 the highest bit), -1 after an
// error; clears the activity latches.
int DS2408Hex(PluginContext &ctx, const QString &address);

// The same two reads with a failure told apart from a value: empty after a
// failed read, the library's description in *error.
std::optional<int> ReadDS2408Byte(PluginContext &ctx, const QString &address, QString *error = nullptr);
std::optional<int> ReadDS2408Count(PluginContext &ctx, const QString &address, QString *error = nullptr);

// Reads the channel byte once and hands it to ReadDS2408 for channels 0 to
// 7. A byte that could not be read is counted as a sensor error and applies
// nothing; the result is then true (a failed read).
bool ReadDS2408Channels(PluginContext &ctx, const QString &address, const QString &port);
