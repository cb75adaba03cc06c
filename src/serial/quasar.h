#pragma once
// The Quasar 3145 board: four temperature sensors, sampled while DTR is
// raised on its port. Each sample sends one CR-terminated line per sensor
// ("1 21.50" .. "4 22.00", degrees Celsius) and a version line that begins
// with "R". The line of sensor 4 ends the sample, so DTR is dropped then.
//
// The sensors are board sensors 1..4 under the keys "QUASAR_3145_0001" ..
// "QUASAR_3145_0004", each shown by a Temperature device.

#include <QString>

struct PluginContext;

struct QuasarLine
{
    enum class Kind { Version, Reading, Unknown };
    Kind kind = Kind::Unknown;
    int sensor = 0;      // 1..4 for a reading
    QString reading;     // the text after the sensor digit, "." turned into
                         // the decimal character, trimmed
    bool numeric = false;
};

// What a line reports. The first character decides, in any letter case.
QuasarLine parseQuasarLine(const QString &line, const QString &decimalCharacter);

// The sensor key of Quasar sensor n.
QString QuasarSensorKey(int sensor);

// Handles one line (nothing before the database answers).
void QuasarReceive(PluginContext &ctx, const QString &line);

// Maps the four sensors to their devices, registering those not yet known
// (nothing before the database answers).
void RecordQuasarInfo(PluginContext &ctx);
