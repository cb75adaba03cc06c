// Stand-in start-up: marks the plug-in ready. Deleted when the start-up
// procedure is built.
#include "core/startup.h"

#include "core/plugincontext.h"

QString InitHW(PluginContext &ctx)
{
    const CoreState &core = ctx.core;
    if (core.InitIODone || core.InitIRDone || core.InitX10Done)
        return QString();
    ctx.core.PluginReady = true;
    return QString();
}

void LoadCommAndTimer(PluginContext &)
{
}
