// Stand-in until the 1-Wire outputs are built: nothing is set or queued.
// Deleted by the builder of the outputs.
#include "sensors/onewireoutputs.h"

void DS2405Output(PluginContext &, const QString &, bool, int)
{
}
