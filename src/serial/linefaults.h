#pragma once
// Garbled lines of a board's port in the log: noise on a cable can deliver a
// line a second, each one long and full of control bytes. A failed line is
// logged with the port and its line number and at most 120 characters of
// it, escaped; further lines failing the same way are counted and logged
// once a minute with their count; the first line read again is logged once.

#include <QString>
#include <exception>

struct PluginContext;
struct BoardLineHealth;

// The first 120 characters of a received line, anything but printable
// ASCII written as \xNN (a wider character as \x{NNNN}).
QString LineExcerpt(const QString &line);

// A line of the Temp05/08 port was read; ends a run of failures.
void Temp05LineRead(PluginContext &ctx);
// A line of the Temp05/08 port could not be read: `procedure` is the
// parser's log name (" TemperatureReceiveVersion5").
void Temp05LineFailed(PluginContext &ctx, const QString &procedure, const QString &line, const std::exception &e);
