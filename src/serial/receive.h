#pragma once
// The receive side of the three board ports. The port layer calls one
// handler per port event with the event code and the bytes read (all that
// arrived so far); each handler echoes the traffic into the data monitor,
// adds it to the board's buffer and hands complete lines to the board:
//
//   Com1_OnComm  Temp05/08     lines to TemperatureReceive; every event also
//                              restarts the send queue's quiet time (Timer2)
//   Com2_OnComm  Quasar 3145   at most one line per event to QuasarReceive
//   com3_OnComm  CK1610        CK1610Receive takes every complete line
//
// A line handler may yield to the event loop, so a handler can run while a
// line of the same board is still being handled; the board's guard
// (BusyServicingInterrupt, QuasarBusy, InterruptService) then limits it to
// appending, and the running loop or the next event goes on with the buffer.
// Every handler returns at once after the shutdown started.
//
// A buffer that reaches 2000 characters without a line end (a board sending
// garbage, a wrong line-end setting) is replaced by the newest input, so
// every port recovers by itself.

#include <QByteArray>
#include <QString>

struct PluginContext;

// Event codes of a port event.
namespace commevent {
inline constexpr qint16 Receive = 2; // characters arrived
inline constexpr qint16 CTS = 3;     // the CTS line changed: ignored
// Any other code is a port error (overrun, framing ...): only logged.
} // namespace commevent

void Com1_OnComm(PluginContext &ctx, qint16 commEvent, const QByteArray &input);
void Com2_OnComm(PluginContext &ctx, qint16 commEvent, const QByteArray &input);
void com3_OnComm(PluginContext &ctx, qint16 commEvent, const QByteArray &input);

// The same for the usual case: characters arrived (event code Receive).
void OnTemp05Received(PluginContext &ctx, const QByteArray &chunk);
void OnQuasarReceived(PluginContext &ctx, const QByteArray &chunk);
void OnCK1610Received(PluginContext &ctx, const QByteArray &chunk);

// Handles one Temp05/08 line: a firmware 5 line goes to its protocol whole; a
// firmware 4 humidity report is handed over piece by piece. Lines are dropped
// before the database answers.
void TemperatureReceive(PluginContext &ctx, const QString &line);
