#include "sensors/readings.h"

#include "core/plugincontext.h"

void NoteReading(PluginContext &ctx, const QString &code)
{
    if (code.isEmpty())
        return;
    const QString key = code.toUpper();
    ctx.sensors.ReadSinceStart.insert(key);
    ctx.sensors.MissingReading.remove(key);
}

void NoteFailedReading(PluginContext &ctx, const QString &code)
{
    if (code.isEmpty())
        return;
    const QString key = code.toUpper();
    if (ctx.settings.usePreviousOnBadReadings && ctx.sensors.ReadSinceStart.contains(key))
        return;
    ctx.sensors.MissingReading.insert(key);
}

bool ReadSinceStart(const PluginContext &ctx, const QString &code)
{
    return ctx.sensors.ReadSinceStart.contains(code.toUpper());
}

bool ReadingMissing(const PluginContext &ctx, const QString &code)
{
    return ctx.sensors.MissingReading.contains(code.toUpper());
}
