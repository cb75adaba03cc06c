// 1-Wire adapter discovery.
#include "web/setup/onewirediscovery.h"
#include "web/setup/setupframe.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "platform/onewire/portmap.h"
#include "sensors/adapterrelease.h"

#include <QDir>

namespace {

// The one name under which this search writes its log entries.
const QString kSource = QStringLiteral("Vorlanta");

// Whether an adapter of that class answers on a listed port; the adapter
// is released at once.
bool answers(PluginContext &ctx, const onewire::PortMap &map, const QString &adapter, const QString &port)
{
    if (!map.ports.contains(port))
        return false;
    try {
        std::unique_ptr<onewire::DSPortAdapter> a = ctx.sensors.OneWireProvider->getAdapter(adapter, port);
        return bool(a);
    } catch (const platform::PlatformError &) {
        return false; // no adapter there: left out, as the search always did
    }
}

QString searchPorts(PluginContext &ctx, const QString &defaultPort)
{
    const onewire::PortMap map =
        onewire::loadPortMap(QDir(ctx.hs->GetAppPath()).filePath(QStringLiteral("Config")));
    // An empty default port still gives "<>", two characters long, which is why PollOneWirePorts
    // asks for more than two before it keeps the list.
    QString list = QLatin1Char('<') + defaultPort + QLatin1Char('>');
    // The default port is skipped because it already heads the list. With COM1 as default and
    // adapters answering on COM1 and COM3, the result is "<COM1>,COM3".
    for (int n = 1; n <= 15; ++n) {
        const QString name = QStringLiteral("COM") + QString::number(n);
        if (name != defaultPort && answers(ctx, map, QStringLiteral("{DS9097U}"), name))
            list += QLatin1Char(',') + name;
    }
    for (int n = 2; n <= 15; ++n) {
        const QString name = QStringLiteral("USB") + QString::number(n);
        if (name != defaultPort && answers(ctx, map, QStringLiteral("{DS9490}"), name))
            list += QLatin1Char(',') + name;
    }
    return list;
}

} // namespace

void PollOneWirePorts(PluginContext &ctx)
{
    SensorState &st = ctx.sensors;
    // This test comes before the release below, since a cycle that has yielded still needs its
    // adapter.
    if (st.bStillPolling) {
        ShowRefusal(ctx, QStringLiteral("PollOneWirePorts: a 1-Wire poll is running; ports not searched"));
        return;
    }
    QString found;
    try {
        if (!st.OneWireProvider)
            throw platform::OneWireError(QStringLiteral("no 1-Wire library"));
        // Upper case makes the port comparable with the COM and USB names searchPorts builds; that
        // comparison heeds letter case, so "com1" could otherwise be listed twice.
        const QString port = st.OneWireProvider->GetProperty(QStringLiteral("onewire.port.default")).toUpper();
        ReleaseOneWireAdapter(ctx);
        found = searchPorts(ctx, port);
    } catch (const platform::PlatformError &) {
        found.clear(); // no usable library: the setting becomes empty
    }
    if (found.startsWith(QLatin1Char(',')))
        found.remove(0, 1);
    // An empty list after a failure, or a bare "<>", replaces the former setting with an empty
    // one.
    ctx.settings.DSPort = found.size() > 2 ? found.toUpper() : QString();
    try {
        // The setting in memory has already changed, so a failed write is only logged and the new
        // list stays in ctx.settings.
        ctx.hs->SaveIniSetting(QStringLiteral("Temperature"), QStringLiteral("DSPort"),
                               QLatin1Char('"') + ctx.settings.DSPort + QLatin1Char('"'),
                               QStringLiteral("Vorlanta.ini"));
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kSource, QStringLiteral("PollOneWirePorts"), e);
    }
    ReleaseOneWireAdapter(ctx);
}
