// Stand-in line protocols: the lines are taken and nothing is done with
// them until the board protocols are built.
#include "serial/temp05protocol.h"

void TemperatureReceiveVersion5(PluginContext &, const QString &) {}

void TemperatureReceiveVersion4(PluginContext &, QString &) {}
