#pragma once
// The sensor value services bound to this folder's routines: Calibrate
// (calibration.h) and FormatHTML (statusstrings.h).

#include "core/services/sensorvalueservices.h"

struct PluginContext;

class SensorValues : public SensorValueServices
{
public:
    explicit SensorValues(PluginContext &ctx) : m_ctx(ctx) {}

    std::optional<QString> Calibrate(const QString &deviceCode, const QString &value, qint16 sensorType) override;
    std::optional<QString> FormatHTML(qint16 sensorType, const QString &value, const QString &image) override;

private:
    PluginContext &m_ctx;
};
