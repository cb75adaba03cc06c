#pragma once
// Sensor look-up and registration. Every 1-Wire reader asks FindDevice which
// host device shows a channel of the device it reads; an unknown channel is
// registered on the spot (while the setup window is closed): a host device at
// the first free unit of its type's range, its [Devices] and [Database]
// entries, its SensorList slot and LoggedSensorList row, and its database
// column or table (through the sensor hooks).
//
// FindDevice leaves the facts of its match in SensorState: SensorIndex (the
// slot, 0 when none), MatchInverted and MatchIsRelay; a reader reads them
// right after its own call.

#include <QList>
#include <QString>

struct PluginContext;

// The sensor key of a 1-Wire channel: the address, the type letter, and the
// channel digit when the channel is not 0.
QString SensorKeyOf(const QString &address, int SensorType, int channel);

// The device code showing the channel, registering it when unknown; empty
// when unknown while the setup window is open, when no unit was free, or
// after an error (logged "FindDevice:").
QString FindDevice(PluginContext &ctx, const QString &address, int SensorType, const QString &port, int channel);

// FindDevice would accept a known slot; changes nothing.
bool SensorExists(PluginContext &ctx, const QString &address, int SensorType, const QString &port, int channel);

// The used slots whose key starts with the 16-digit address, in slot order.
QList<int> FindDeviceIndex(PluginContext &ctx, const QString &address);

// "97", or the four characters of DSPort from its first "US" (USB1 ...).
QString GetAdapterTag(const PluginContext &ctx);

// A sensor new to the map (`key`) never shares the name its field or
// on/off table would have (`natural`) with a code that maps it (in the
// running map or in the file: a code added by hand on the field of a
// sensor deleted since). Then it gets the first of natural_2, natural_3,
// ... that no code maps, made in the database, and when no sensor feeds
// those codes (they wrote nothing into it) the history of `natural` goes
// along to it (DatabaseServices::MoveHistory); logged, and that name is
// returned. "" when no code maps `natural`: the caller makes it as ever.
QString SharedFieldPutRight(PluginContext &ctx, const QString &key, const QString &natural, bool table);

// The device code of the key, registering the key when it is new. A key that
// found no free unit gets "" without a search until the free codes may have
// changed (SensorState::FreeCodesStamp: a save, a deleted device, a settings
// load, a device the host added or deleted).
QString InitNewSensor(PluginContext &ctx, const QString &key, int SensorType, const QString &port);

// Why a new sensor of this type would get no device code now ("units R1 to
// R31 and R65 to R99 are all taken"); "" when a unit is free for it. A
// sensor left without a code is logged once while it waits, naming it and
// this reason, and once more when it is registered.
QString NoFreeCodeReason(PluginContext &ctx, int SensorType);

// The code a sensor of this type on the bus would be registered under
// once the map's code `deleted` is deleted (its device and entries gone):
// the first unit of its type's range free then, `deleted` counted free,
// else the first such spare unit; "" when none. The sensor deleted comes
// back as itself when this is `deleted` (a range of one code).
QString CodeAfterDeletion(PluginContext &ctx, int SensorType, const QString &deleted);

// True when a bus search found the sensor of this key (any letter case)
// within the last two polls of the slowest port: a sensor still on the bus,
// whether it has a code or waits for one.
bool FoundOnBusLately(PluginContext &ctx, const QString &key);

// Creates a host device named `name` at the first free unit first..last of
// the house code (else the first free unit 65..99) and returns its code;
// empty when none is free or after an error. A unit is free when the host
// has no device with its code and the sensor map names no sensor with it:
// a code the map holds stays its sensor's even while its device is missing.
QString UseNextVirtualDevice(PluginContext &ctx, const QString &houseCode, const QString &location,
                             const QString &name, int first, int last);

// The first device code of the range that is free as above; creates
// nothing; empty when all are taken.
QString FindNextVirtualDevice(PluginContext &ctx, const QString &houseCode, int first, int last);

// At start: every sensor of the map whose host device is missing (a lost or
// damaged device file) gets its device back, made as registration makes it
// and named by its key, so the map and the host agree again. Each is logged.
void RestoreSensorDevices(PluginContext &ctx);
