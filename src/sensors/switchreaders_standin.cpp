// Stand-in until these readers are built: every read reports success and
// changes nothing. Deleted by the builder of the real readers.
#include "sensors/onewirereaders.h"

bool DS2405(PluginContext &, const QString &, const QString &) { return false; }
bool DS2408Options(PluginContext &, const QString &, const QString &) { return false; }
bool DS2406(PluginContext &, const QString &, const QString &, int) { return false; }
