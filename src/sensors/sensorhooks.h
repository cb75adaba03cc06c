#pragma once
// What the sensor layer needs from the database logging beyond its service
// interface: adding the columns of newly registered sensors needs a
// connection on the sensor database, which the database side owns. The
// plug-in wires the hook at start-up; the default does nothing, so the
// sensor layer works (and is testable) on its own.

#include <functional>

struct SensorHooks
{
    // Opens a connection on the sensor database, lets DatabaseServices::
    // CreateTemperatureTable add the columns of LoggedSensorList that the
    // sensor table lacks (creating the table when missing), and releases the
    // connection. Failures are logged by the database side.
    std::function<void()> CreateTemperatureTable = [] {};
};
