#pragma once
// The Sensors setup page's form as its last view showed it, to be edited by
// row and posted with "Save Setup Changes": for tests of the page's save on
// its own handler and on the running service. Header-only, for test
// programs that link the setup pages.

#include "core/plugincontext.h"
#include "web/setup/sensorrecordset.h"

#include <QMap>
#include <QString>

namespace sensorsform {

using Form = QMap<QString, QString>;

// Every row's fields under its Key, with the map the view showed; on/off
// rows (types 11 and 12) have no Calc and Avg.
inline Form shown(const PluginContext &ctx)
{
    Form f{{QStringLiteral("clientvalue"), QStringLiteral("yes")},
           {QStringLiteral("Save"), QStringLiteral("Save Setup Changes")}};
    const websetup::SensorRecordset &t = *ctx.setupPages.SensorTable;
    f.insert(QStringLiteral("ShownMap"), t.fingerprint);
    for (const websetup::SensorRow &r : t.rows) {
        const QString k = QString::number(r.Key);
        f.insert(QStringLiteral("SensorName") + k, r.SensorName);
        f.insert(QStringLiteral("SensorType") + k, ctx.sensors.SensorTypeName.at(r.SensorType));
        f.insert(QStringLiteral("DeviceID") + k, websetup::UnescapeDeviceID(r.DeviceID));
        f.insert(QStringLiteral("Database") + k, r.Database);
        if (r.SensorType != 11 && r.SensorType != 12) {
            f.insert(QStringLiteral("Calc") + k, r.Calc);
            f.insert(QStringLiteral("Avg") + k, r.Avg);
        }
    }
    return f;
}

} // namespace sensorsform
