#pragma once
// The CK1610 relay and input board: eight relays (units 1 to 8) and four
// inputs (units 9 to 12) on TemperatureHouse. The board answers "S0" with a
// relay status and "I0" with an input status; each status ends in "#" and
// carries its bits as the last two hex digits, after the letter "S" or "I".
// Every input status is followed by a request for the relays, so the relay
// devices also follow changes made at the board.

#include <QString>
#include <QStringList>
#include <optional>

struct PluginContext;

struct CK1610Status
{
    bool input = false;  // inputs (units 9..12, Switch) or relays (1..8, Relay)
    int firstUnit = 1;
    int unitCount = 8;
    int sensorType = 12;
    int bits = 0;        // bit 0 is firstUnit
};

// The status a line reports; empty for a line shorter than 4 characters or
// without "I" or "S" before its last two characters. Of the two letters the
// later one decides. Hex digits in any case; any other character counts as 0.
std::optional<CK1610Status> parseCK1610Line(const QString &line);

// Takes the next "#"-terminated line out of CK1610Buffer; "" when none.
QString GetLine(PluginContext &ctx);

// The CK1610's units on `house`: its relays and inputs, house & 1 .. house & 12.
bool IsCK1610Unit(const QString &house, const QString &dc);
// The sensor key (SensorList) shown on the device, in any letter case; ""
// when no sensor is.
QString SensorOnDevice(const PluginContext &ctx, const QString &dc);
// The CK1610's units (on TemperatureHouse) that show sensors of other
// boards or the bus: "R1 (28A1B2C3D4E5F601T)", one text each. The CK1610
// would write its relays and inputs over their readings.
QStringList CK1610UnitsTaken(const PluginContext &ctx, const QString &house);
// Why the CK1610, not in use now, cannot be switched on: "the CK1610 uses
// devices R1 to R12 ..., and R2 (...) show other sensors. ..." naming the
// units CK1610UnitsTaken gives on TemperatureHouse; empty when none is
// taken, or when it is in use already (a save that keeps it on changes
// nothing about its units; it leaves a taken one alone). Every place that
// switches it on refuses with these words.
QString CK1610Refusal(const PluginContext &ctx);

// While the CK1610 is used its units are its own: a sensor registered
// meanwhile never gets one. The first unit a new device on `house` may
// take (`first`, or the unit after the CK1610's), and whether `dc` is a
// unit it must not take.
int FirstUnitBesideCK1610(const PluginContext &ctx, const QString &house, int first);
bool CK1610Owns(const PluginContext &ctx, const QString &dc);

// Applies every complete line of CK1610Buffer to the board's devices (none
// before the database answers: the lines wait in the buffer). A unit whose
// device is missing is made first (MakeCK1610Units, database/environment.h).
void CK1610Receive(PluginContext &ctx);
