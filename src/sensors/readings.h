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
// The device's latest reading failed and nothing stands for it, or its
// board is away (below).
bool ReadingMissing(const PluginContext &ctx, const QString &code);

// A board's port went away: its devices have no current reading from now
// until each one's first reading after the board returns (NoteReading), so
// the periodic row stores NULL for them and the upload leaves them out,
// whatever usePreviousOnBadReadings says: a reading from before the loss
// (perhaps of another board plugged in since) never stands in. Each device
// keeps its value; its string gets " (not read since <time>)" after it, and
// has it taken off again by that first reading. Unknown codes are skipped.
void NoteBoardLost(PluginContext &ctx, const QStringList &codes);
// The device belongs to a board that went away and has not been read since.
bool ReadingLost(const PluginContext &ctx, const QString &code);

// Reading cycles of the boards. A board sends its readings in cycles, in
// an order of its own (a Temp08 sends its humidity, barometer, voltage and
// wind lines before its first temperature, and the order differs between
// firmware versions); the Quasar 3145 sends its sensors 1 to 4. A cycle
// groups the lines that came together: a row never takes part of the cycle
// being read. Every line belongs to a cycle: one that comes while none is
// open opens one.
//
// A row and an upload carry each device's reading while it is fresh: read
// in a cycle that ended since the last row, or within one collection
// interval (T05SampleInterval while the Temp05/08 is used, else
// DataCollectionInterval). An older reading, as a failed one, is NULL in
// the row and left out of the upload. So a device a cycle did not send
// (a Quasar sending two of its four sensors) falls out once its reading
// is old, and the others go on.
//
// A cycle of the Temp05/08 that reached its first sensor writes its own row
// (serial/temp05common.h). Once a board's port is gone its readings reach
// one more row if none held them yet, and then none; after its return
// only what it read since counts.
enum BoardCycleBoard : int { Temp05Cycles = 0, QuasarCycles = 1 };
enum class CycleEnd {
    Whole,      // the board went on to its next cycle, or went quiet
    IfCovering, // the port went away: whole only when it holds every
                // device of the last whole cycle
};
// A line of the board is read: the readings noted until EndBoardLine are
// the board's.
void BeginBoardLine(PluginContext &ctx, int board);
// The line is done: the devices it noted go into the open cycle (opened
// now when none is) with what they show now.
void EndBoardLine(PluginContext &ctx);
bool BoardCycleOpen(const PluginContext &ctx, int board);
// The open cycle holds a reading of the device already.
bool BoardCycleHolds(const PluginContext &ctx, int board, const QString &code);
// A cycle begins (one still open is dropped: end it first).
void OpenBoardCycle(PluginContext &ctx, int board);
// The number of the board's open cycle (of the last one begun when none is
// open): cycles are numbered from 1 as they begin.
quint64 BoardCycleNumber(const PluginContext &ctx, int board);
// The open cycle reached the board's first sensor (and whether it did).
void MarkBoardCycleFirst(PluginContext &ctx, int board);
bool BoardCycleReachedFirst(const PluginContext &ctx, int board);
// Ends the open cycle: its readings are the board's latest. True when it
// was read whole.
bool CompleteBoardCycle(PluginContext &ctx, int board, CycleEnd end);
// The board's port went away.
void NoteBoardCycleAway(PluginContext &ctx, int board);
// Seconds a reading stays fresh without a row: one collection interval.
qint64 FreshReadingSeconds(const PluginContext &ctx);

// What a row or an upload carries for a device.
struct CarriedReading
{
    enum class Kind {
        NotBoard, // no board reads the device: it is taken as it stands
        Held,     // a fresh reading of the board
        None,     // nothing of the board's stands for it now
    };
    Kind kind = Kind::NotBoard;
    QString string;
    qint32 value = 0;
    bool away = false; // None because the board's port is gone
};
// For the row being written (forRow) the board is noted: NoteRowCycles
// marks its cycles as held by a row once the row and its upload are done.
CarriedReading BoardReading(PluginContext &ctx, const QString &code, bool forRow);
void NoteRowCycles(PluginContext &ctx);

// On/off rows are written once per change. The host reports every status
// change of a logged on/off device, and CheckDeviceEvent writes its row; a
// reader that writes the row of a change itself notes the change here just
// before it sets the status, and the host's report of it is then taken
// back (TakeOwnStatusChange) instead of writing a second row.
void NoteOwnStatusChange(PluginContext &ctx, const QString &code, int status);
// True when the reported change is the oldest noted one of the device (it
// is forgotten then).
bool TakeOwnStatusChange(PluginContext &ctx, const QString &code, int status);
