// Stand-in until the bus cycle is built. Deleted by its builder.
#include "sensors/onewirebus.h"

bool SetAdapterPort(PluginContext &, const QString &) { return false; }
void GetDS9097Data(PluginContext &, const QString &) {}
