/*
 * Forwards the service interface's calls to the free functions, adding the context; the leading ::
 * is needed because the member names hide them.
 */
#include "sensors/sensorvalues.h"

#include "sensors/calibration.h"
#include "sensors/statusstrings.h"

std::optional<QString> SensorValues::Calibrate(const QString &deviceCode, const QString &value, qint16 sensorType)
{
    return ::Calibrate(m_ctx, deviceCode, value, sensorType);
}

std::optional<QString> SensorValues::FormatHTML(qint16 sensorType, const QString &value, const QString &image)
{
    return ::FormatHTML(m_ctx, sensorType, value, image);
}
