#pragma once
// Filling the sensor lists as the settings load does: a new entry takes the
// place before the spare slot at the upper bound, and the spare stays last.

#include "sensors/sensorstate.h"

#include <QString>

// A [Sensors] entry written into the spare slot, with a new spare after it.
// Returns the entry's slot.
inline int addSensorSlot(SensorTable &t, const QString &key, const QString &dc, const QString &t05id,
                         const QString &calc = QString())
{
    const int slot = t.ubound();
    t.SerialNumber[slot] = key;
    t.SerialDeviceCode[slot] = dc;
    t.SensorT05ID[slot] = t05id;
    t.SensorCalc[slot] = calc;
    t.appendSpare();
    return slot;
}

// A [Database] row before the spare row (the spare is made first when the
// list is empty). Returns the row.
inline int addLoggedRow(LoggedSensorTable &l, const QString &code, const QString &field, qint16 type)
{
    if (l.SensorDeviceCode.isEmpty())
        l.resetToSpare();
    const qsizetype at = l.SensorDeviceCode.size() - 1;
    l.SensorDeviceCode.insert(at, code);
    l.SensorDatabaseField.insert(at, field);
    l.SensorDeviceType.insert(at, type);
    return int(at);
}
