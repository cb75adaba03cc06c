#pragma once
// Pieces the Temp05/Temp08 line parsers share: the board channel map looked
// up by the board sensor number as the board sends it, the one way a board
// reading reaches its host device, and the small text rules of the board.

#include "sensors/readings.h"
#include "serial/serialstate.h"

#include <QString>
#include <optional>

struct PluginContext;

// The index of a board sensor number ("01", "5", "1 "): its value rounded
// to a whole number, halves to even; an empty number counts as 0. A number
// that is not numeric throws VbError TypeMismatch, one outside 0..100
// SubscriptOutOfRange: a garbled line must not reach past the map.
int BoardSensorIndex(const QString &number);

// The device code that shows channel (number, type) of the board; throws as
// BoardSensorIndex does, and for a type outside 0..34.
QString &Temp05Device(PluginContext &ctx, const QString &number, int type);

// Whether the board sensor number reads as a number (blanks around it allowed).
bool IsBoardNumber(const QString &number);

// The device update of a board reading: nothing for an empty code; the host
// device is written (value rounded to a whole number, halves to even, then
// the text, then the last change) only when the text differs from the text
// the device shows, so an unchanged reading keeps its last-change time.
void Temp05DeviceUpdate(PluginContext &ctx, const QString &dc, const QString &text, const QString &number);

// The last two characters of "0" & text ("7" -> "07", "12" -> "12").
QString TwoDigits(const QString &text);

// A whole number from a text (rounded halves to even); VbError when the
// text is not numeric.
int WholeNumber(const QString &text);

// The board's "Reading ..." line, sent before each reading cycle: a cycle
// still open is read whole (Temp05CycleEnd) and a new one begins.
void Temp05CycleStart(PluginContext &ctx);
// The first temperature of board sensor 1: the open cycle goes on when it
// has not reached sensor 1 yet (it was opened by its "Reading" line or by
// the lines a board sends before its temperatures); else it is read whole
// and a new one begins.
void Temp05BoardCycle(PluginContext &ctx);

// The open cycle ends (the next one began, the board went quiet, or its
// port went away: sensors/readings.h). A cycle read whole that reached
// sensor 1 does the board cycle's work: the delimited-file sources are read
// and the periodic row is written with this cycle's readings. A cycle of
// other lines only (a switch between cycles) writes no row. While the
// bytes of one read are handled, the row waits for their end (below).
void Temp05CycleEnd(PluginContext &ctx, CycleEnd end);

// The bytes of one read of the board's port are handled between these two.
// A board sends a cycle every T05SampleInterval minutes, its lines over
// seconds: a live cycle never begins and is followed by the next one within
// the bytes of one read. Cycles that do lay waiting in the port: sent
// before the port opened (at start-up, at the board's return), or while
// the service was held (a stopped process, a suspend, a hung poll) and the
// board went on. Their readings are old, and a row of each would stamp them
// all with the second they were read. So of the cycles ended in one read
// only the newest makes a row, at the read's end; and when that one too lay
// whole in the read while a newer cycle has begun in it, the newer one
// makes the row when it ends. The cycles passed over are counted and told
// in one line before the next row, with why they waited (as minutes the
// service did not run are not made up). A cycle ended outside a read (its
// board went quiet, its port went away) makes its row at once.
void Temp05ReadBegins(PluginContext &ctx);
void Temp05ReadEnds(PluginContext &ctx);
// The board's port has just opened (`why`: at start-up, later, at the
// board's return): cycles its first read holds waited in the port for
// that, not for a service that was held, and the line says so.
void Temp05PortOpened(PluginContext &ctx, SerialState::Temp05BacklogState::Waited why);

// A wind switch device: on at or above WindOnThreshold, off below it; the
// host is told only when the device is not in that state already.
void SwitchByWindThreshold(PluginContext &ctx, const QString &dc, double value);

// The text of a conversion that succeeded; a failed one (empty) is the
// error the line's handler logs.
QString RequireText(const std::optional<QString> &value);
