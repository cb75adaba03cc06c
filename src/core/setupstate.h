#pragma once
// Setup dialog state read by the sensor, database and serial layers, so it is
// declared in the kernel; the setup window (src/ui/setup) writes it.

#include <QString>

struct SetupState
{
    // True from the setup window's load to its unload: the fast switch poll
    // pauses and unknown sensors are not registered meanwhile.
    bool SetupOpen = false;

    // The sensor row whose mission window the dialog opened.
    QString MissionSensorKey;
    QString MissionDeviceCode;
    qint16 MissionRow = -1;
};
