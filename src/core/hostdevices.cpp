/*
 * Routes device lookup, creation and existence tests to the newer or older host calls by gHostV2,
 * so a number obtained under one setting must be used under the same setting. Deletion passes its
 * number on unchanged and then advances the counter that marks the device codes as changed. The
 * weather lookup asks the host nothing: it reads the settings and the logged sensor table.
 */
#include "core/hostdevices.h"

#include "core/logging.h"
#include "core/plugincontext.h"

host::DevicePtr GetDeviceObject(PluginContext &ctx, qint32 ref)
{
    if (ctx.core.gHostV2)
        return ctx.hs->GetDeviceByRef(ref);
    // The older call takes the position as a double.
    return ctx.hs->GetDevice(QString::number(ref).toDouble());
}

qint32 NewHostDevice(PluginContext &ctx, const QString &name)
{
    return ctx.core.gHostV2 ? ctx.hs->NewDeviceRef(name) : ctx.hs->NewDevice(name);
}

qint32 hsDeviceExists(PluginContext &ctx, const QString &code)
{
    try {
        return ctx.core.gHostV2 ? ctx.hs->DeviceExistsRef(code) : ctx.hs->DeviceExists(code);
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("hsDeviceExists ") + code, e, 10);
        return 0;
    }
}

void NoteDeviceCodesChanged(PluginContext &ctx)
{
    ++ctx.sensors.FreeCodesGeneration;
}

void DeleteHostDevice(PluginContext &ctx, qint32 ref)
{
    // A throw here skips the next line, so the generation advances only after a deletion that
    // returned.
    ctx.hs->DeleteDevice(ref);
    NoteDeviceCodesChanged(ctx);
}

namespace {

// Sensor types that a configured local device overrides, in the order tested.
struct LocalWeatherDevice
{
    qint16 sensorType;
    QString SettingsVars::*setting;
};
constexpr LocalWeatherDevice kLocalWeatherDevices[] = {
    {2, &SettingsVars::LocalWindDevice},      // wind speed
    {8, &SettingsVars::LocalBarometerDevice}, // barometer
    {4, &SettingsVars::LocalRainDevice},      // rain today
};

} // namespace

QString FindWeatherDevice(PluginContext &ctx, qint16 sensorType)
{
    for (const auto &local : kLocalWeatherDevices) {
        const QString &code = ctx.settings.*local.setting;
        // An empty setting falls through to the table: type 8 without a configured barometer is
        // searched among the logged sensors.
        if (local.sensorType == sensorType && !code.isEmpty())
            return code;
    }
    const LoggedSensorTable &list = ctx.sensors.LoggedSensorList;
    // The row at the upper bound is the unused spare.
    const int rows = list.ubound();
    if (list.SensorDeviceType.size() < rows) {
        LogMessage(ctx, kLogSource, QStringLiteral("FindWeatherDevice:"));
        return QString();
    }
    for (int i = 0; i < rows; ++i)
        if (list.SensorDeviceType.at(i) == sensorType)
            return list.SensorDeviceCode.at(i);
    return QString();
}
