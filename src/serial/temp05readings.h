#pragma once
// The weather, voltage and counter kinds of the version 5 line protocol:
// "Wind Dirn", "Wind Speed", "Rain", "Barometer", "Voltage", "Lightning".
// The version 5 parser reads the line's fields and dispatches here. Wind and
// rain always show on the devices of board sensor 1 (the board has one
// weather station), whatever number their line carries; registration passes
// the number as received. Device codes are read before the registration,
// so a channel registered by a line shows from the next line on.

#include "serial/temp05protocol.h"

struct PluginContext;

// While discovery is on: RecordTemp05Info(serial, number, type, dc).
void RegisterBoardChannel(PluginContext &ctx, const Temp05V5Line &f, int type, const QString &dc);

void Temp05WindDirection(PluginContext &ctx, const Temp05V5Line &f);

// The bearing in degrees (calibrated) of a wind direction as a board sends
// it: a compass name ("NNE" 22.5) or a number of degrees; "0" for anything
// else.
QString WindDirectionDegrees(PluginContext &ctx, const QString &dc, const QString &direction);
// Shows a wind direction on its device: the direction as the board sent it
// (with UseHTML its status string, whose degrees are the bearing's), and
// the bearing as the device value (rounded), which is what the rows and the
// station upload take. Firmware 4 and 5 boards alike.
void ShowWindDirection(PluginContext &ctx, const QString &dc, const QString &direction, const QString &degrees);
void Temp05WindSpeed(PluginContext &ctx, const Temp05V5Line &f);
void Temp05Rain(PluginContext &ctx, const Temp05V5Line &f);
void Temp05Barometer(PluginContext &ctx, const Temp05V5Line &f);
void Temp05Voltage(PluginContext &ctx, const Temp05V5Line &f);
void Temp05Lightning(PluginContext &ctx, const Temp05V5Line &f);

// The counter kind of each reading of a "Lightning" line ("120" or
// "120,45"), from the channel's [Devices] entries: wattage (31) when the
// identity has a "7" entry, lightning (33) with an "L" entry, else water
// flow (29); a second reading follows the first as the entries say.
struct CounterReading
{
    int type;
    QString count;
};
QList<CounterReading> CounterReadings(const QString &value, bool hasWattage, bool hasLightning, bool hasWater);
