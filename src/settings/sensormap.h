#pragma once
// The sensor-map steps of the settings load: unit ranges, 1-Wire port lists,
// the [Devices], [Cals] and [Database] passes that rebuild the sensor table,
// the device-to-database map, the calibration table and the dictionaries,
// the one-time host event registration, and the re-priming of the 1-Wire
// bus. The load calls each at its fixed point.

class LoadRun;

namespace sensormap {

// Type unit ranges: the table's ranges while the plug-in owns a house code,
// else 1..99 for every type.
void setUnitRanges(LoadRun &run, bool houseCodeSet);
// DSPortList, DSSampleIntervalList, DSPortCountdown and Multiports from
// DSPort and DSSampleInterval.
void buildPortLists(LoadRun &run);
// Reset, [Devices], [Cals], [Database], event registration, Relay05 count.
void loadSensorMap(LoadRun &run);
// New 1-Wire provider, one poll per port, DS2405 outputs off, switch timer.
void reprimeOneWire(LoadRun &run);

} // namespace sensormap
