// Stand-in until these readers are built: every read reports success and
// changes nothing. Deleted by the builder of the real readers.
#include "sensors/onewirereaders.h"

bool DS18B20(PluginContext &, const QString &, const QString &) { return false; }
bool DS1822(PluginContext &, const QString &, const QString &) { return false; }
bool DS1920(PluginContext &, const QString &, const QString &) { return false; }
