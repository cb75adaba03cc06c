#pragma once
// The plug-in's two house codes (gBaseCode, gBaseCode2) and the version
// device at unit 64 of each.
//
// The host hands house codes out as character codes; the plug-in recognises
// its own on the host as devices of interface "Vorlanta" on a house code
// outside the letters A to Z. Both codes are stored in [Temperature] of
// "Vorlanta.ini" as decimal character codes (HouseCode, HouseCode2).

#include <QString>

struct PluginContext;

// Creates the version device with this code (house code & "64") when the
// host has no device with that code.
void NewDevice(PluginContext &ctx, const QString &code);

// The plug-in house codes found on the host: "a b" (lower character code
// first), "a " for one, " " for none; empty text when the scan failed.
QString GetHouseCode(PluginContext &ctx);

// Completes both house codes (asking the host for the missing ones), creates
// the version devices of new codes and saves both codes.
void InitDevices(PluginContext &ctx);
