// Stand-in until these readers are built: every read reports success and
// changes nothing. Deleted by the builder of the real readers.
#include "sensors/onewirereaders.h"

bool DS1921(PluginContext &, const QString &, const QString &) { return false; }
