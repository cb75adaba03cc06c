#pragma once
// The board's sensor list: the Temp05/Temp08 answers "DIS" with one line
// per sensor on its bus ("03 28A1B2C3D4E5F610 DS18B20 x", a DS2408 module
// line with a fifth field naming its role: "O" four relays, "L" eight LEDs,
// "I" four inputs; a DS2423 with "L" a lightning counter).
//
// ProcessDISCommand matches each listed sensor with the sensor table, writes
// the board's list number as the prefix of the T05ID of the sensor's slots,
// reports sensors the plug-in does not know, and with firmware 5 registers
// switches and the channels of DS2408 modules (board numbers 40 and up),
// sets their inversion flags, counts the modules and sends the board the
// host state of every relay and LED of a module.

#include <QString>
#include <QStringList>

struct PluginContext;

// The fields of a list line: " P" and " M" removed, split at single blanks
// (two blanks in a row give an empty field).
QStringList SensorListFields(const QString &line);

void ProcessDISCommand(PluginContext &ctx, const QString &line);
