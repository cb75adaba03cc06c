// Stand-in: there is no 1-Wire adapter yet. Deleted when the bus is built.
#include "sensors/adapterrelease.h"

bool OneWireAdapterHeld(PluginContext &)
{
    return false;
}

void ReleaseOneWireAdapter(PluginContext &)
{
}
