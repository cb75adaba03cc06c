#pragma once
// What the sensor layer needs from the database logging and the serial data
// monitor. The sensor code calls only these hooks; the plug-in wires them to
// the database and serial services at start-up. Every hook has a harmless
// default so the sensor layer works (and is testable) on its own.

#include <QString>
#include <functional>

struct SensorHooks
{
    // Makes the per-sensor table ("tbl" & name when prefixed, else name) in
    // the sensor database when it is missing and returns its name, also when
    // it existed; empty text after an error (which the database side logs).
    std::function<QString(const QString &name, bool prefixed, bool discrete)> NewTable =
        [](const QString &, bool, bool) { return QString(); };

    // Opens a connection on the sensor database, adds to the sensor table the
    // columns of LoggedSensorList that it lacks (creating the table when it is
    // missing), and releases the connection.
    std::function<void()> CreateTemperatureTable = [] {};

    // Appends one traffic line to the data monitor: CR LF, the time as
    // "hh:mm:ss", " |  " and the text, keeping the last 5000 characters; the
    // monitor skips it while frozen and scrolls to it while echoing.
    std::function<void(const QString &text)> EchoData = [](const QString &) {};
};
