// Stand-in channel registration until the board registration is built: it
// keeps the sensor table, the [Devices] entry and the board channel map, and
// makes no host device, database column or [Database] entry.
#include "serial/boardregistration.h"

#include "core/plugincontext.h"
#include "core/vbconvert.h"

void NewTemp05Sensor(PluginContext &ctx, int sensorType, const QString &deviceCode, const QString &key,
                     const QString &calc, const QString &avg, const QString &sensorNumber)
{
    SensorTable &t = ctx.sensors.SensorList;
    for (const QString &known : std::as_const(t.SerialNumber))
        if (known.compare(key, Qt::CaseInsensitive) == 0)
            return;
    const QString t05id = QStringLiteral("00:") + sensorNumber;
    if (!deviceCode.isEmpty()) {
        const int slot = t.ubound();
        t.SerialNumber[slot] = key;
        t.SerialDeviceCode[slot] = deviceCode;
        t.SensorCalc[slot] = calc.trimmed();
        t.SensorAvg[slot] = avg;
        t.SensorT05ID[slot] = t05id;
        t.SensorResolution[slot] = 0;
        t.appendSpare();
    }
    ctx.hs->SaveIniSetting(QStringLiteral("Devices"), key,
                           QStringLiteral("\"%1,%2,%3,0,0\"").arg(deviceCode, t05id, calc),
                           QStringLiteral("Vorlanta.ini"));
    ctx.sensors.Temp05DeviceCode.at(size_t(RoundHalfEven(Val(sensorNumber)))).at(size_t(sensorType)) = deviceCode;
}
