#pragma once
// The CK1610 relay and input board: eight relays (units 1 to 8) and four
// inputs (units 9 to 12) on TemperatureHouse. The board answers "S0" with a
// relay status and "I0" with an input status; each status ends in "#" and
// carries its bits as the last two hex digits, after the letter "S" or "I".
// Every input status is followed by a request for the relays, so the relay
// devices also follow changes made at the board.

#include <QString>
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

// Applies every complete line of CK1610Buffer to the board's devices (none
// before the database answers: the lines wait in the buffer).
void CK1610Receive(PluginContext &ctx);
