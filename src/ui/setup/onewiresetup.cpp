#include "ui/setup/onewiresetup.h"

#include "core/hspi.h"
#include "core/plugincontext.h"
#include "platform/onewire/onewireaccessprovider.h"
#include "platform/onewire/portmap.h"
#include "sensors/adapterrelease.h"
#include "sensors/onewirebus.h"
#include "ui/setup/setupvalues.h"

#include <QDir>

void CompleteDSPortMap(SensorTable &s)
{
    const int last = int(s.SerialNumber.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        if (s.SensorT05ID.value(i) != QLatin1String("0"))
            continue;
        const QString address = s.SerialNumber.at(i).left(16);
        for (int j = 0; j <= last; ++j) {
            const QString tag = s.SensorT05ID.value(j);
            if (s.SerialNumber.at(j).left(16) != address)
                continue;
            if (tag == QLatin1String("97") || tag.startsWith(QLatin1String("USB"), Qt::CaseInsensitive)) {
                s.SensorT05ID[i] = tag;
                if (i < s.SensorPort.size())
                    s.SensorPort[i] = s.SensorPort.value(j);
                break;
            }
        }
    }
}

QString PollPortList(const std::optional<QString> &defaultPort, const AdapterProbe &probe)
{
    if (!defaultPort)
        return QString();
    const QString def = defaultPort->toUpper();
    QString text = QLatin1Char('<') + def + QLatin1Char('>');
    const auto scan = [&](const char *prefix, const char *adapter) {
        for (int n = 1; n <= 15; ++n) {
            const QString port = QLatin1String(prefix) + QString::number(n);
            if (port != def && probe(QLatin1String(adapter), port))
                text += QLatin1Char(',') + port;
        }
    };
    scan("COM", "{DS9097U}");
    scan("USB", "{DS9490}");
    if (text.size() < 3)
        return QString();
    text = text.toUpper();
    if (text.startsWith(QLatin1Char(',')))
        text.remove(0, 1);
    return text;
}

QString Poll9x9x(PluginContext &ctx)
{
    WaitWhileStillPolling(ctx);
    SensorState &st = ctx.sensors;
    std::optional<QString> def;
    try {
        if (st.OneWireProvider)
            def = st.OneWireProvider->GetProperty(QStringLiteral("onewire.port.default"));
    } catch (const std::exception &) {
        def.reset(); // no provider answer: an empty list
    }
    ReleaseOneWireAdapter(ctx);
    // Only ports the port map names are probed: an unmapped port would
    // reach the default owserver and answer for every name.
    const QString configDir = QDir(ctx.hs->GetAppPath()).filePath(QStringLiteral("Config"));
    const onewire::PortMap map = onewire::loadPortMap(configDir);
    const AdapterProbe probe = [&](const QString &adapter, const QString &port) {
        if (!map.ports.contains(port) || !st.OneWireProvider)
            return false;
        try {
            st.OneWireProvider->getAdapter(adapter, port); // released at once
            return true;
        } catch (const std::exception &) {
            return false;
        }
    };
    const QString list = PollPortList(def, probe);
    ctx.settings.DSPort = list;
    ctx.hs->SaveIniSetting(QStringLiteral("Temperature"), QStringLiteral("DSPort"), Quoted(list),
                           QStringLiteral("Vorlanta.ini"));
    st.Connected = false;
    ReleaseOneWireAdapter(ctx);
    return list;
}

bool RenewProviderForSetup(PluginContext &ctx)
{
    WaitWhileStillPolling(ctx);
    RenewOneWireProvider(ctx);
    return bool(ctx.sensors.OneWireProvider);
}
