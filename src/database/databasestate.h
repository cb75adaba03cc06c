#pragma once
// Database logging state that the rest of the plug-in reads or primes.

#include <QDateTime>

struct DatabaseState
{
    // Time of the last periodic database row (the start time until the first).
    QDateTime LastLogTime;
    // Holds off the next periodic row (cleared by that row).
    bool SkipNextLog = true;
    // The next bus cycle looks for new sensors; every settings load sets it.
    bool SensorDiscovery = false;
    bool DiscoveryRunSeen = false;
    // The start-up check found the sensor table.
    bool DatabaseCreated = false;
    // Rate shown by status device unit 60 and the sum of units 61..63 at the
    // previous periodic row, from which the rate is computed.
    qint32 CompositeErrorRate = 0;
    qint32 ErrorCountBaseline = 0;
    // While set, no row of any kind is written.
    bool databaseSchemaIsBeingChanged = false;
};
