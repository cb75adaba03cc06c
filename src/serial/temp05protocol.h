#pragma once
// The Temp05/08 line protocols: one complete board line, without its line
// end, as the receive handler cuts it (only while the database answers).

#include <QString>

struct PluginContext;

// One line of a board with firmware 5 or later; the line is left unchanged.
void TemperatureReceiveVersion5(PluginContext &ctx, const QString &line);

// One line (or one piece of a split humidity line) of a firmware 4 board.
// The relay step replaces the text with its relay status list.
void TemperatureReceiveVersion4(PluginContext &ctx, QString &line);
