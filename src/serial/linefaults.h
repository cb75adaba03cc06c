#pragma once
// Garbled lines of a board's port in the log: noise on a cable can deliver a
// line a second, each one long and full of control bytes, often between good
// lines. The first garbled line of a minute is logged with the port and its
// line number and at most 120 characters of it, escaped; the garbled lines of
// that minute are counted, good lines between them or not, and their number
// is logged once the minute is over ("COM3: 23 garbled lines in the last
// minute"), with the port's next line or when the port goes away. So a noisy
// port writes at most two lines a minute.

#include <QString>
#include <exception>

struct PluginContext;
struct BoardLineHealth;

// The first 120 characters of a received line, anything but printable
// ASCII written as \xNN (a wider character as \x{NNNN}).
QString LineExcerpt(const QString &line);

// A line of the Temp05/08 port was read.
void Temp05LineRead(PluginContext &ctx);
// A line of the Temp05/08 port could not be read: `procedure` is the
// parser's log name (" TemperatureReceiveVersion5").
void Temp05LineFailed(PluginContext &ctx, const QString &procedure, const QString &line, const std::exception &e);

// The Temp05/08 port is gone or closed: the minute's count is logged now.
void Temp05LinesEnd(PluginContext &ctx);
