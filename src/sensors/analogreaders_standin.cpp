// Stand-in until these readers are built: every read reports success and
// changes nothing. Deleted by the builder of the real readers.
#include "sensors/onewirereaders.h"

bool DS2423(PluginContext &, const QString &, const QString &) { return false; }
bool DS2438(PluginContext &, const QString &, const QString &) { return false; }
bool DS2450(PluginContext &, const QString &, const QString &) { return false; }
bool DS2760(PluginContext &, const QString &, const QString &) { return false; }
