#pragma once
// On/off channels of the 1-Wire switches: how the state of a channel reaches
// its host device and the database.
//
// Readers: DS2405 (one channel), DS2406 (channel 0 = A, 1 = B; also the
// DS2413), declared with the other readers in onewirereaders.h, and
// ReadDS2408 below, which takes one channel out of a byte read beforehand.
//
// What a channel shows: a Switch entry (letter "S") the pin's level (true =
// high), a Relay entry ("Y") the output transistor (true = conducting, the
// same meaning the outputs write it with, so a read-back compares like with
// like); an entry whose polarity field starts with "1" shows the opposite.
//
// The on/off device: status 2 and "ON" or status 3 and "OFF". The status and
// its last-change time are written only when the status differs, the string
// every time. A state that differs from the slot's SensorLastState is a
// transition, logged at once to the device's on/off table (the table of its
// first LoggedSensorList row; none when that row has none). A host device
// switched by hand while the hardware kept its state is put back, without a
// row.
//
// A read that failed is counted as a sensor error and applies nothing: a
// dead switch never shows (or logs) a change it did not make.

#include <QString>

struct PluginContext;
namespace onewire { class DSPortAdapter; }

// One channel of an 8-channel switch out of its channel byte (bit n =
// channel n). Channels 0 to 3 register as Switch, 4 to 7 as Relay. Keeps the
// byte in the switch's DS2408 record when it has one. Always false.
bool ReadDS2408(PluginContext &ctx, const QString &address, const QString &port, int channel, int pioByte);

// Applies a state to the device of a SensorList slot: the transition (with
// its row) when it differs from the slot's last state, then the re-assertion
// of the host device.
void UpdateDiscreteStatus(PluginContext &ctx, const QString &deviceCode, int slot, bool newState);

// Shows the state and logs it as a transition, leaving SensorLastState
// alone: each half of a DS2406 pulse too short for two reads to see.
void DS2406Activity(PluginContext &ctx, bool state, const QString &deviceCode);

// For the switch modules: the adapter the bus holds (VbError ObjectNotSet
// when none), and the bit of a channel of an 8-channel switch (VbError
// SubscriptOutOfRange outside 0..7).
onewire::DSPortAdapter &HeldOneWireAdapter(PluginContext &ctx);
int SwitchChannelBit(int channel);
// With several ports each poll or output opens its port's adapter and lets it
// go at its end: exclusive use ended (its failure ignored), object released.
// With one port the adapter stays open and exclusive.
void ReleaseMultiportAdapter(PluginContext &ctx);
