#pragma once
// Registration of Temp05/Temp08 board channels. A board reports each
// reading under a board sensor number and, with firmware 5 or later and
// discovery on, under the 1-Wire identity of the sensor. RecordTemp05Info
// finds the channel's sensor key in SensorList and points the board channel
// map (Temp05DeviceCode) at its device; a channel it does not know gets a
// host device, a SensorList slot, [Devices] and [Database] entries, a
// LoggedSensorList row and its database column or on/off table.
//
// Sensor key of a board channel: identity, the type letter, and for an
// eight-channel DS2408 (family code "29") the last digit of the board
// sensor number. T05ID: "<prefix>:<board sensor number>", the prefix being
// the board's own list index ("00" until the sensor list was seen).
//
// Nothing is registered while the setup window is open (it edits the same
// tables) or before the database answered (DatabaseCreated).

#include <QString>

struct PluginContext;

// 12 (Relay) when [Devices] holds a live entry (not empty, not "deleted")
// under serial & "Y", else 11 (Switch). Host failures reach the caller.
int SwitchOrRelayType(PluginContext &ctx, const QString &serial);
// The same for the key serial & "Y" & channel.
int ChannelSwitchOrRelayType(PluginContext &ctx, const QString &serial, int channel);

// Maps a board report to its device, registering the channel when unknown.
void RecordTemp05Info(PluginContext &ctx, const QString &serial, const QString &sensorNumber, int sensorType,
                      const QString &preferredDeviceCode);

// Registers one channel under key with deviceCode (which may be empty);
// nothing when the key is known in any letter case. Checks neither SetupOpen
// nor DatabaseCreated.
void NewTemp05Sensor(PluginContext &ctx, int sensorType, const QString &deviceCode, const QString &key,
                     const QString &calc, const QString &avg, const QString &sensorNumber);

// Registers a channel of a version 4 board (which reports no identities)
// under a made-up identity, once.
void RecordTemp05V4Info(PluginContext &ctx, const QString &sensorNumber, int sensorType);

// The sensor key of a board channel.
QString BoardSensorKey(const QString &serial, int sensorType, const QString &sensorNumber);
