#include "sensors/errorcounters.h"

#include "core/logging.h"
#include "core/loopwaits.h"
#include "core/plugincontext.h"
#include "core/services/serialservices.h"

namespace {

// Echoes the error into the data monitor; an empty description is counted
// without an echo.
void echo(PluginContext &ctx, const QString &prefix, const QString &description)
{
    if (!description.isEmpty())
        EchoMonitorLine(ctx, prefix + description);
}

// Raises the status device: value, string, last change, in that order.
void raiseStatusDevice(PluginContext &ctx, int unit, const QString &textBefore, const QString &textAfter)
{
    const QString dc = ctx.core.gBaseCode + QString::number(unit);
    const qint32 n = ctx.hs->DeviceValue(dc) + 1;
    ctx.hs->SetDeviceValue(dc, n);
    ctx.hs->SetDeviceString(dc, textBefore + QString::number(n) + textAfter);
    ctx.hs->SetDeviceLastChange(dc, ctx.now());
}

// Counts a sensor error against the slot; returns the slot's device code.
QString countAgainstSlot(PluginContext &ctx, int slot)
{
    SensorTable &t = ctx.sensors.SensorList;
    t.SensorErrors[slot] += 1;
    return t.SerialDeviceCode[slot];
}

const QString kLastError = QStringLiteral(" : Last Error with device ");

// Once a stop has abandoned the waits, every bus call fails at once because
// of the stop: such a failure says nothing about a sensor or an adapter and
// is not counted (the counts are saved by the stop).
bool failedByTheStop(const PluginContext &ctx)
{
    return WaitsAbandoned(ctx);
}

} // namespace

void EchoMonitorLine(PluginContext &ctx, const QString &text)
{
    SerialServices *monitor = ctx.services.serial;
    if (!monitor || monitor->Freeze())
        return;
    constexpr qsizetype kKeep = 5000; // the oldest characters go, even mid-line
    const QString all = monitor->CommData() + QStringLiteral("\r\n") + ctx.now().toString(QStringLiteral("HH:mm:ss"))
                        + QStringLiteral(" |  ") + text;
    monitor->setCommData(all.right(kKeep));
    if (monitor->echoOn())
        monitor->ScrollEchoWindows();
}

int FindSerialNumberIndex(PluginContext &ctx, const QString &identity)
{
    try {
        const SensorTable &t = ctx.sensors.SensorList;
        for (int slot = 0; slot < t.ubound(); ++slot)
            if (t.SerialNumber[slot].left(16) == identity)
                return slot;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("FindSerialNumberIndex:"), e);
    }
    return -1;
}

void CountSensorError(PluginContext &ctx, const QString &address, const QString &description)
{
    if (failedByTheStop(ctx))
        return;
    try {
        echo(ctx, QStringLiteral("Sensor Error= "), description);
        if (!ctx.core.StatusDevicesExist)
            return;
        const int slot = FindSerialNumberIndex(ctx, address);
        if (slot < 0)
            return; // an unknown sensor is echoed, not counted
        const QString dc = countAgainstSlot(ctx, slot);
        raiseStatusDevice(ctx, 63, QStringLiteral("Total 9x9x Sensor Errors="), kLastError + dc);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("CountSensorError:"), e);
    }
}

void CountTemp05Error(PluginContext &ctx, const QString &identity, const QString &description)
{
    int slot = 0;
    try {
        echo(ctx, QStringLiteral("Temp05 Error= "), description);
        if (!ctx.core.StatusDevicesExist)
            return;
        slot = FindSerialNumberIndex(ctx, identity);
        if (slot < 0)
            return;
        const QString dc = countAgainstSlot(ctx, slot);
        raiseStatusDevice(ctx, 62, QStringLiteral("Total Temp05 Errors="), kLastError + dc);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("CountTemp05Error: ") + QString::number(slot), e);
    }
}

void CountDS9097Error(PluginContext &ctx, const QString &item, const QString &description)
{
    if (failedByTheStop(ctx))
        return;
    int slot = 0;
    try {
        echo(ctx, QStringLiteral("DS9x9x Error= "), description);
        if (!ctx.core.StatusDevicesExist)
            return;
        QString named;
        if (item.contains(QLatin1String("USB"), Qt::CaseInsensitive)
            || item.contains(QLatin1String("COM"), Qt::CaseInsensitive)) {
            named = QStringLiteral("adapter ") + item;
        } else {
            slot = FindSerialNumberIndex(ctx, item);
            if (slot >= 0)
                named = countAgainstSlot(ctx, slot);
        }
        raiseStatusDevice(ctx, 61, QStringLiteral("Total DS9x9x Adapter Errors="), kLastError + named);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource,
                   QStringLiteral("CountDS9097Error: Sensor") + item + QStringLiteral(", Index=") + QString::number(slot)
                       + QLatin1Char(' '),
                   e);
    }
}
