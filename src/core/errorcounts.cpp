#include "core/errorcounts.h"

#include "core/logging.h"
#include "core/mapentries.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "platform/host/api/iniwritestatus.h"

namespace {

// The [Devices] value of slot i. An array shorter than the key array is a
// subscript error, as reading past its end would be.
QString devicesValue(const SensorTable &list, int i)
{
    const auto has = [i](const auto &array) { return i < array.size(); };
    if (!has(list.SerialDeviceCode) || !has(list.SensorT05ID) || !has(list.SensorCalc) || !has(list.SensorAvg)
        || !has(list.SensorErrors) || !has(list.SensorResolution))
        throw VbError(VbError::SubscriptOutOfRange);
    QString calc = list.SensorCalc.at(i);
    if (!list.SensorAvg.at(i).isEmpty())
        calc += u';' + list.SensorAvg.at(i);
    return u'"' + list.SerialDeviceCode.at(i) + u',' + list.SensorT05ID.at(i) + u',' + calc + u','
           + QString::number(list.SensorErrors.at(i)) + u',' + QString::number(list.SensorResolution.at(i)) + u'"';
}

QString upperBounds(const SensorTable &list)
{
    const auto ub = [](const auto &array) { return QString::number(qsizetype(array.size()) - 1); };
    return ub(list.SerialNumber) + u',' + ub(list.SerialDeviceCode) + u',' + ub(list.SensorT05ID) + u','
           + ub(list.SensorCalc) + u',' + ub(list.SensorErrors);
}

} // namespace

void SaveErrorCounts(PluginContext &ctx)
{
    const SensorTable &list = ctx.sensors.SensorList;
    const int ubound = list.ubound();
    int i = 0;
    try {
        if (ubound <= 0)
            return;
        // One replace of the file for all of them, not one per sensor.
        const host::SaveBatch batch(ctx.hs);
        const QString devices = QStringLiteral("Devices"), file = QStringLiteral("Vorlanta.ini");
        for (i = 0; i < ubound; ++i) {
            // An entry that says what the sensor runs with keeps its text:
            // a look at the setup window or a stop writes only changed counts.
            const QString value = devicesValue(list, i);
            const QString stored = ctx.hs->GetIniSetting(devices, list.SerialNumber.at(i), QString(QChar(0)), file);
            if (stored != QString(QChar(0)) && mapentries::sameEntry(devices, stored, value))
                continue;
            ctx.hs->SaveIniSetting(devices, list.SerialNumber.at(i), value, file);
        }
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource,
                   QStringLiteral("SaveErrorCounts: i=") + QString::number(i) + QStringLiteral("SerialNumberUbound=")
                       + QString::number(ubound) + ErrorDescription(e),
                   e, 2);
        LogMessage(ctx, kLogSource, upperBounds(list));
        LogMessage(ctx, kLogSource, QStringLiteral("0,0,0,0,0"));
    }
}
