#pragma once
// The sensor value routines as the core calls them: the host event callback
// calibrates and formats the text a device was given by someone else.
//
// Implemented by SensorValues (sensors/sensorvalues.h) on the routines of
// sensors/calibration.h and sensors/statusstrings.h; src/plugin installs it;
// tests install fakes.

#include <QString>
#include <optional>

class SensorValueServices
{
public:
    virtual ~SensorValueServices() = default;

    // The calibrated value text of a device's reading (Calibrate(device
    // code, value text, SensorType)). Empty after a logged failure: the
    // caller leaves the device as it is.
    virtual std::optional<QString> Calibrate(const QString &deviceCode, const QString &value, qint16 sensorType) = 0;
    // The device status text of a value (FormatHTML(SensorType, value,
    // image)); called only while UseHTML is on. Empty after a logged
    // failure, as above.
    virtual std::optional<QString> FormatHTML(qint16 sensorType, const QString &value, const QString &image) = 0;
};
