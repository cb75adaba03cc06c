// Stand-in until the bus cycle is built. Deleted by its builder.
// SetAdapterPort opens the port's adapter as the real one does, so the fast
// switch poll and the outputs can be exercised before the bus cycle lands.
#include "sensors/onewirebus.h"

#include "core/plugincontext.h"

bool SetAdapterPort(PluginContext &ctx, const QString &port)
{
    SensorState &s = ctx.sensors;
    ++ctx.database.TransactionCount;
    if (s.Connected)
        return true;
    try {
        if (!s.OneWireProvider)
            return false;
        if (port.contains(QLatin1Char('<')))
            s.OneWireAdapter = s.OneWireProvider->getDefaultAdapter();
        else if (port.startsWith(QLatin1String("COM")))
            s.OneWireAdapter = s.OneWireProvider->getAdapter(QStringLiteral("{DS9097U}"), port);
        else
            s.OneWireAdapter = s.OneWireProvider->getAdapter(QStringLiteral("{DS9490}"), port);
        s.Connected = !s.Multiports;
        return true;
    } catch (const platform::PlatformError &) {
        s.Connected = false;
        s.OneWireAdapter.reset();
        return false;
    }
}

void GetDS9097Data(PluginContext &, const QString &) {}
