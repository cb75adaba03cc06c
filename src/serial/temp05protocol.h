#pragma once
// The Temp05/Temp08 board's line protocols. The receive handler of the
// board's port hands every complete line (without its line end) to the
// parser of the board's firmware: version 5 and later, or version 4.
//
// Version 5 line grammar ("Temp #01 [28A1B2C3D4E5F610] = 71.6F"):
//   kind    text before the "#" (without "#": before the first "[", without
//           "[": before the first "="), trimmed
//   number  the two characters after the first "#"; "01" without "#"
//   serial  the text between the first "[" and the next "]"
//   value   the text after the first "=" at or after the "[", with "???"
//           removed, "." turned into the decimal character, trimmed
// A line without kind (no "#", "[" or "=" after its first character) is a
// control line: the board's version line or a line of its sensor list.
//
// Each parser is a pure reading of the line (Parse...) plus the applier that
// shows the reading, registers unknown channels while discovery is on and
// starts the board-cycle work. Both entry points catch and log every error;
// a garbled line ends with a log line and changes nothing further.

#include <QString>

struct PluginContext;

struct Temp05V5Line
{
    QString serial;
    QString number;
    QString kind;
    QString value;
    bool questionMarks = false; // the raw reading held a "?"
    bool control = false;       // a version or sensor-list line
};

Temp05V5Line ParseTemp05V5Line(const QString &line, const QString &decimalCharacter);

// Whether a line is the Temp05/08's own, in the grammar of either
// firmware: its version answer ("TEMP08 V5.10"), the start of its cycle
// ("Reading Sensors...") or a reading, status or acknowledgement line of a
// kind the parsers know ("Temp #01 [...] = 71.6F", "Sensor #01 ... = 72.5C",
// "=====NNE,..."). A prompt, a blank line or another program's text is not.
bool Temp05OwnLine(const QString &line);
// Whether the bytes a terminal sent hold a complete line (ended by a line
// feed) that is the board's own.
bool Temp05OwnLineIn(const QByteArray &received);

// One line of a board with firmware 5 or later.
void TemperatureReceiveVersion5(PluginContext &ctx, const QString &line);

// One line (or one humidity / weather piece of a line) of a board with
// firmware 4.
void TemperatureReceiveVersion4(PluginContext &ctx, const QString &line);
