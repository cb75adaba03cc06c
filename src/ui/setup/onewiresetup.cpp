/*
 * Fills in missing adapter tags by matching 1-Wire addresses within the sensor table, and replaces
 * the access provider for the setup window.
 */
#include "ui/setup/onewiresetup.h"

#include "core/plugincontext.h"
#include "platform/onewire/onewireaccessprovider.h"
#include "sensors/onewirebus.h"

void CompleteDSPortMap(SensorTable &s)
{
    const int last = int(s.SerialNumber.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        // Past the end of the list value() gives an empty string, so a slot that gets further has
        // a tag to overwrite.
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

bool RenewProviderForSetup(PluginContext &ctx)
{
    // Waiting first keeps the provider from being replaced under a running poll.
    WaitWhileStillPolling(ctx);
    RenewOneWireProvider(ctx);
    return bool(ctx.sensors.OneWireProvider);
}
