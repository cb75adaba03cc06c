/*
 * Gives each channel a temperature board reports a lasting identity: a key built from its serial
 * number, a device code, and matching entries in the in-memory tables and the settings file.
 * Reports with a serial number come in through RecordTemp05Info, which first tries to match a
 * channel already in SensorList; reports with only a sensor number go through RecordTemp05V4Info,
 * which makes up a key. Both hand new channels to NewTemp05Sensor, and both register nothing while
 * the setup window is open or before the database exists. The tables in ctx.sensors end in a spare
 * slot, which is filled first and then replaced by a new one.
 */
#include "serial/boardregistration.h"

#include "core/errorcounts.h"
#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "core/services/databaseservices.h"
#include "core/version.h"
#include "sensors/registration.h"
#include "core/sensortypes.h"
#include "core/services/serialservices.h"
#include "serial/ck1610.h"
#include "serial/temp05common.h"
#include "settings/sensormapformat.h"
#include "settings/settingskeys.h"

namespace {

// Type numbers that get special treatment here; like the other types they also index the per-type
// tables in ctx.sensors.
constexpr int kSwitch = 11;
constexpr int kRelay = 12;
constexpr int kLed = 10;

// Has to run before a type is used as an index: the size_t casts below would turn a negative type
// into a huge subscript. The exception ends in the caller's catch block and is logged there with
// its step.
void checkType(int type)
{
    if (!sensortypes::isValidType(type))
        throw VbError(VbError::SubscriptOutOfRange);
}

// Weather, temperature, relay, voltage and lightning channels live on the
// first house code, everything else on the second.
QString boardHouseCode(const PluginContext &ctx, int type)
{
    // Without a base code the split by type does not apply, and every type shares the one
    // temperature house.
    if (ctx.core.gBaseCode.isEmpty())
        return ctx.settings.TemperatureHouse;
    // A relay (12) thus gets gBaseCode, while a switch (11) or an LED (10) gets gBaseCode2.
    const bool first = (type >= 0 && type <= 9) || type == kRelay || type == 20 || type == 33;
    return first ? ctx.core.gBaseCode : ctx.core.gBaseCode2;
}

// The array is indexed unchecked, so the type must already be known to be valid; the same holds
// for lastUnit.
int firstUnit(const PluginContext &ctx, int type) { return ctx.sensors.TypeFirstUnit[size_t(type)]; }
// The first unit a new device of the type may take on the house code.
int firstFreeUnit(const PluginContext &ctx, const QString &house, int type)
{
    return FirstUnitBesideCK1610(ctx, house, firstUnit(ctx, type));
}
int lastUnit(const PluginContext &ctx, int type) { return ctx.sensors.TypeLastUnit[size_t(type)]; }

// Returns the slot of an exact, case-sensitive match, or -1. The loop stops before ubound()
// because that index is the spare slot, not a sensor.
int findKey(const SensorTable &t, const QString &key)
{
    for (int i = 0; i < t.ubound(); ++i)
        if (t.SerialNumber[i] == key)
            return i;
    return -1;
}

// The slot's T05ID with the board sensor number after its prefix.
QString renumbered(const QString &t05id, const QString &sensorNumber)
{
    // With sensor number 07, "03:12" becomes "03:07"; a T05ID without a colon has no prefix to
    // keep and becomes "00:07".
    const qsizetype colon = t05id.indexOf(QLatin1Char(':'));
    return (colon < 0 ? QStringLiteral("00:") : t05id.left(colon + 1)) + sensorNumber;
}

// A known channel: new T05ID, [Devices] entry rewritten; its device code.
QString reRegister(PluginContext &ctx, int slot, const QString &sensorNumber)
{
    SensorTable &t = ctx.sensors.SensorList;
    // The table is changed before anything is saved, because the fallback entry below is built
    // from the slot and must carry the new tag.
    t.SensorT05ID[slot] = renumbered(t.SensorT05ID[slot], sensorNumber);
    // Only the tag is news: a hand edit of the entry's other fields stays.
    // A sensor the file has no entry for gets its whole entry again.
    if (!SaveSensorOwnFields(ctx, slot)) {
        // Copied field by field from the slot, so calibration, averaging, error count and
        // resolution survive when the file has lost the entry.
        sensormap::DevicesEntry entry;
        entry.DeviceCode = t.SerialDeviceCode[slot];
        entry.T05ID = t.SensorT05ID[slot];
        entry.Calc = t.SensorCalc[slot];
        entry.Avg = t.SensorAvg[slot];
        entry.Errors = t.SensorErrors[slot];
        entry.Resolution = t.SensorResolution[slot];
        sensormap::saveRegisteredEntry(ctx, t.SerialNumber[slot], entry);
    }
    // The slot's own code, which may differ from the one the caller had picked; callers must map
    // the channel to this one.
    return t.SerialDeviceCode[slot];
}

// A report without identity: the user must have the board show its serial
// numbers, so the data monitor is opened with that command prefilled.
void askForSerialNumbers(PluginContext &ctx)
{
    // Cleared ahead of the service check, so the flag is reset even when no serial service is
    // there to ask the board.
    ctx.sensors.DiscoveryRunSeen = false;
    SerialServices *serial = ctx.services.serial;
    if (!serial)
        return;
    // Boards not marked as version 5 are sent the command directly and need no window.
    if (!ctx.settings.Temp05Version5) {
        serial->TemperatureSend(QStringLiteral("SIDON"));
        return;
    }
    // EchoOn keeps a run of reports without identity from loading the window again. With
    // DisableWindow set no window is loaded, yet the command fields below are still filled in.
    if (!ctx.serial.EchoOn && !ctx.settings.DisableWindow) {
        serial->loadEchoWindow();
        if (!ctx.core.gHostV2)
            serial->showEchoWindow(false);
        ctx.serial.EchoOn = true;
    }
    serial->setEchoCommandStep(QStringLiteral("Show Serial #"));
    serial->setEchoSendString(QStringLiteral("SET"));
    serial->setEchoCrLf(false);
}

// Called only when the host has no device under dc. The code is split into house letter and unit:
// "Q12" gives house "Q" and unit "12".
void createHostDevice(PluginContext &ctx, int type, const QString &dc, const QString &key)
{
    const QString typeName = ctx.sensors.SensorTypeName[size_t(type)];
    host::DevicePtr dev = GetDeviceObject(ctx, NewHostDevice(ctx, typeName + QLatin1Char(' ') + key));
    dev->setLocation(ctx.settings.TemperatureDeviceLocation);
    dev->setDev_type_string(typeName);
    dev->setHc(dc.left(1));
    dev->setDC(dc.mid(1));
    dev->setMisc(ctx.core.DeviceMiscBase | 0x10);
    const QString hc = dc.left(1);
    // Only devices on one of the two base house codes are bound to the plug-in; on another house
    // the interface and I/O type are left as the new device has them.
    if (hc == ctx.core.gBaseCode || hc == ctx.core.gBaseCode2) {
        dev->setInterface(QString::fromLatin1(kPluginName));
        // Relays and LEDs are outputs: I/O type 1 with the 0x10 bit cleared. A switch gets 0 and
        // the remaining types 2, both with the bit set.
        const bool output = type == kRelay || type == kLed;
        dev->setIotype(type == kSwitch ? 0 : output ? 1 : 2);
        dev->setMisc(output ? (ctx.core.DeviceMiscBase & ~0x10) : (ctx.core.DeviceMiscBase | 0x10));
    }
    LogDebug(ctx, QStringLiteral("New Device Created") + dc + QStringLiteral(", Type=") + dev->dev_type_string()
                   + QStringLiteral(", IOType= ") + QString::number(dev->iotype()));
}

// Fills the spare slot and appends a fresh one, which keeps the rule that findKey and the other
// scans rely on: ubound() is the empty slot behind the last sensor.
void addSensorSlot(PluginContext &ctx, const QString &key, const QString &dc, const QString &calc,
                   const QString &avg, const QString &sensorNumber)
{
    SensorTable &t = ctx.sensors.SensorList;
    // A table never set up has no spare yet, and the writes below would have no element to land
    // in.
    if (t.SerialNumber.isEmpty())
        t.resetToSpare();
    const int spare = t.ubound();
    t.SerialNumber[spare] = key;
    t.SerialDeviceCode[spare] = dc;
    t.SensorCalc[spare] = calc.trimmed();
    t.SensorAvg[spare] = avg;
    t.SensorT05ID[spare] = QStringLiteral("00:") + sensorNumber;
    t.SensorResolution[spare] = 0;
    // Must come last, since from here on ubound() names the new spare rather than the slot just
    // filled.
    t.appendSpare();
}

// The LoggedSensorList row, the database column or on/off table and the
// [Database] entry of a new channel's device.
void addLoggedRow(PluginContext &ctx, int type, const QString &dc, const QString &key)
{
    LoggedSensorTable &t = ctx.sensors.LoggedSensorList;
    if (t.SensorDeviceCode.isEmpty())
        t.resetToSpare();
    // One row per device code: if the device is logged already, its field name and its [Database]
    // entry stay as they are.
    for (int i = 0; i < t.ubound(); ++i)
        if (t.SensorDeviceCode[i] == dc)
            return;
    const int row = t.ubound();
    t.SensorDeviceCode[row] = dc;
    t.SensorDeviceType[row] = qint16(type);
    t.appendSpare();
    DatabaseServices *db = ctx.services.database;
    // Switches and relays each log to a table of their own; the other types share the temperature
    // table, one column per channel.
    const bool table = type == kSwitch || type == kRelay;
    // Never a name another code maps (sensors/registration.h).
    QString field = SharedFieldPutRight(ctx, key, table ? QStringLiteral("tbl") + key : key + QLatin1Char('s'), table);
    // A name returned here is taken as it is, and no table or column is created for it in this
    // function.
    if (!field.isEmpty()) {
        t.SensorDatabaseField[row] = field;
    } else if (table) {
        // The name NewTablePrefixed returns is the one recorded. Without a database service the
        // field stays empty and the entry is saved that way.
        field = db ? db->NewTablePrefixed(key, true) : QString();
        t.SensorDatabaseField[row] = field;
    } else {
        // The column name is put in the row before CreateTemperatureTable is called, as that call
        // is not given the name.
        field = key + QLatin1Char('s');
        t.SensorDatabaseField[row] = field;
        if (db)
            db->CreateTemperatureTable();
    }
    sensormap::saveDatabaseEntry(*ctx.hs, dc, field, type);
}

// Switch or relay: a live [Devices] entry under the relay key makes a relay.
int relayEntryType(PluginContext &ctx, const QString &relayKey)
{
    QString entry = ctx.hs->GetIniSetting(QString::fromLatin1(sensormap::DevicesSection), relayKey, QString(),
                                          QString::fromLatin1(settingskeys::ProductIni));
    // Quotes go first so that a quoted "deleted" is recognised too. A missing or deleted entry
    // means switch, whatever else the entry holds means relay.
    entry.remove(QLatin1Char('"'));
    return entry.isEmpty() || entry == QLatin1String("deleted") ? kSwitch : kRelay;
}

} // namespace

// A serial whose characters 14 and 15 are "29" carries several channels, so the last digit of the
// sensor number is added to tell them apart: number "13" adds "3". A serial too short to have
// those characters gets no digit.
QString BoardSensorKey(const QString &serial, int sensorType, const QString &sensorNumber)
{
    QString key = serial + sensortypes::TypeLetter(sensorType);
    if (serial.mid(14, 2) == QLatin1String("29"))
        key += sensorNumber.trimmed().right(1);
    return key;
}

int SwitchOrRelayType(PluginContext &ctx, const QString &serial)
{
    return relayEntryType(ctx, serial + QLatin1Char('Y'));
}

// Looks under the key form BoardSensorKey builds for such multi-channel serials: serial, letter,
// channel digit.
int ChannelSwitchOrRelayType(PluginContext &ctx, const QString &serial, int channel)
{
    return relayEntryType(ctx, serial + QLatin1Char('Y') + QString::number(channel));
}

void RecordTemp05Info(PluginContext &ctx, const QString &serial, const QString &sensorNumber, int sensorType,
                      const QString &preferredDeviceCode)
{
    // Advanced as the work proceeds, so the line logged by the catch block shows which stage
    // failed.
    int step = 1;
    try {
        LogDebug(ctx, QStringLiteral("Record ID Info=") + sensorNumber + QLatin1Char('/') + serial
                       + QStringLiteral(", Type = ") + QString::number(sensorType)
                       + QStringLiteral(", Preferred Device=") + preferredDeviceCode + QStringLiteral(", Sensor Known=")
                       + QString::number(ctx.sensors.SensorList.ubound()) + QStringLiteral(", SetupOpen=")
                       + BoolText(ctx.setup.SetupOpen) + QStringLiteral(", DB Created=")
                       + BoolText(ctx.database.DatabaseCreated));
        step = 2;
        // Comes before the setup and database check, so the board is asked for its serial numbers
        // even when nothing can be registered yet.
        if (serial.isEmpty())
            askForSerialNumbers(ctx);
        if (ctx.setup.SetupOpen || !ctx.database.DatabaseCreated)
            return;
        step = 4;
        checkType(sensorType);
        const QString house = boardHouseCode(ctx, sensorType);
        // A preferred code is taken without a search; whether it is already in use is checked only
        // at step 10, for new channels.
        QString dc = preferredDeviceCode;
        if (dc.isEmpty())
            dc = FindNextVirtualDevice(ctx, house, firstFreeUnit(ctx, house, sensorType), lastUnit(ctx, sensorType));
        if (dc.isEmpty()) {
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Unable to find an available device code for Temp08 device ") + sensorNumber
                           + QLatin1Char('/') + serial + QStringLiteral(", Type = ") + QString::number(sensorType)
                           + QStringLiteral(", on House Code ") + house + QStringLiteral(" in device range ")
                           + QString::number(firstUnit(ctx, sensorType)) + QStringLiteral(" ... ")
                           + QString::number(lastUnit(ctx, sensorType)));
            return;
        }
        step = 5;
        const QString key = BoardSensorKey(serial, sensorType, sensorNumber);
        // No key can identify a channel without a serial; it is registered when the board reports
        // it again with one.
        if (serial.isEmpty())
            return;
        step = 6;
        const SensorTable &t = ctx.sensors.SensorList;
        int slot = findKey(t, key);
        // A known channel keeps the device it has, and the code chosen above is dropped.
        if (slot >= 0) {
            const QString known = reRegister(ctx, slot, sensorNumber);
            LogDebug(ctx, QStringLiteral("RecordTemp05Info Temp05-Device Type=") + QString::number(sensorType)
                           + QStringLiteral(", Index=") + sensorNumber + QStringLiteral(", DC= ") + known);
            Temp05Device(ctx, sensorNumber, sensorType) = known;
        }
        // The code logged here is the candidate from step 4, not necessarily the device a known
        // channel is shown on.
        LogDebug(ctx, QStringLiteral("Record ID Info Sensor Present=") + BoolText(slot >= 0)
                       + QStringLiteral(", with Device Code=") + dc + QStringLiteral(" at index ")
                       + QString::number(slot));
        step = 8;
        if (slot < 0 && (sensorType == kSwitch || sensorType == kRelay)) {
            // A switch the user has made a relay shows on the relay's device.
            slot = findKey(t, serial + QLatin1Char('Y'));
            if (slot >= 0) {
                const QString known = reRegister(ctx, slot, sensorNumber);
                // Both types are mapped to the same device, so a report finds it whether it
                // arrives as a switch or as a relay.
                Temp05Device(ctx, sensorNumber, kRelay) = known;
                Temp05Device(ctx, sensorNumber, kSwitch) = known;
                LogDebug(ctx, QStringLiteral("Record ID Info Relay Index=") + sensorNumber
                               + QStringLiteral(", DeviceCode=") + known);
            }
        }
        if (slot >= 0)
            return;
        step = 10;
        // A device another sensor shows, or one of the CK1610's units,
        // would show this channel's readings mixed with the other's.
        if (t.SerialDeviceCode.mid(0, std::max(t.ubound(), 0)).contains(dc) || CK1610Owns(ctx, dc)) {
            LogDebug(ctx, QStringLiteral("Record ID Info Create New Device to replace ") + dc);
            // Searches the same house and unit range as step 4. Should the result be empty, it is
            // passed on and NewTemp05Sensor adds no slot.
            dc = UseNextVirtualDevice(ctx, house, ctx.settings.TemperatureDeviceLocation,
                                      ctx.sensors.SensorTypeName[size_t(sensorType)] + QLatin1Char(' ') + key,
                                      firstFreeUnit(ctx, house, sensorType), lastUnit(ctx, sensorType));
        }
        step = 11;
        NewTemp05Sensor(ctx, sensorType, dc, key, QString(), QString(), sensorNumber);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" RecordTemp05Info"), e, step);
    }
}

// Works from the outside in: host device, sensor slot, [Devices] entry, live mapping, then the
// logging row. Each stage uses the same device code, and an exception leaves the earlier stages in
// place.
void NewTemp05Sensor(PluginContext &ctx, int sensorType, const QString &deviceCode, const QString &key,
                     const QString &calc, const QString &avg, const QString &sensorNumber)
{
    int step = 1;
    try {
        // Compares without regard to case, unlike findKey, so a key differing only in case does
        // not produce a second sensor.
        for (const QString &known : std::as_const(ctx.sensors.SensorList.SerialNumber))
            if (known.compare(key, Qt::CaseInsensitive) == 0)
                return;
        checkType(sensorType);
        // Negative both for an empty code and for a code the host has no device for; the code
        // check at step 3 separates the two.
        const qint32 ref = deviceCode.isEmpty() ? -1 : hsDeviceExists(ctx, deviceCode);
        LogDebug(ctx, QStringLiteral("New Device ") + deviceCode + QStringLiteral(", Type=") + QString::number(sensorType)
                       + QStringLiteral(", Code=") + key + QStringLiteral(", ID=") + sensorNumber
                       + QStringLiteral(", Exists=") + QString::number(ref));
        step = 3;
        if (!deviceCode.isEmpty()) {
            // A device that already exists is adopted unchanged; only the sensor slot is added for
            // it.
            if (ref < 0)
                createHostDevice(ctx, sensorType, deviceCode, key);
            addSensorSlot(ctx, key, deviceCode, calc, avg, sensorNumber);
        }
        step = 4;
        LogDebug(ctx, QStringLiteral("Saving New Temp05-Device Mapping for type ") + QString::number(sensorType)
                       + QStringLiteral(", Index=") + sensorNumber + QStringLiteral(", DC=") + deviceCode);
        sensormap::DevicesEntry entry;
        entry.DeviceCode = deviceCode;
        entry.T05ID = QStringLiteral("00:") + sensorNumber;
        entry.Calc = calc;
        entry.Avg = avg;
        // Without a device code nothing is stored: such an entry would tie
        // the channel to no device for good, whereas now it is registered
        // again the next time the board reports it.
        sensormap::saveRegisteredEntry(ctx, key, entry);
        step = 6;
        // Zero means the key is not a Quasar sensor's; any other result is its index in the Quasar
        // table, which then takes the place of the board mapping.
        if (const int quasar = QuasarSensorOfKey(key))
            ctx.sensors.QuasarDeviceCode[size_t(quasar)] = deviceCode;
        else
            Temp05Device(ctx, sensorNumber, sensorType) = deviceCode;
        // A new switch starts uninverted, with its on/off table named after the key; without a
        // device code the table name is cleared.
        if (sensorType == kSwitch) {
            const int n = BoardSensorIndex(sensorNumber);
            ctx.sensors.Temp05Invert[size_t(n)] = false;
            ctx.sensors.Temp05DiscreteTable[size_t(n)] = deviceCode.isEmpty() ? QString() : QStringLiteral("tbl") + key;
        }
        // The logging row is keyed by device code, so there is nothing to add without one.
        if (deviceCode.isEmpty())
            return;
        step = 8;
        addLoggedRow(ctx, sensorType, deviceCode, key);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("NewTemp05Sensor:"), e, step);
    }
}

// For reports that carry no serial number: the channel is known by its sensor number and type
// alone, so renumbering a sensor makes it a new channel.
void RecordTemp05V4Info(PluginContext &ctx, const QString &sensorNumber, int sensorType)
{
    try {
        if (ctx.setup.SetupOpen || !ctx.database.DatabaseCreated)
            return;
        // The live mapping doubles as the "already registered" test. If no code was found the
        // mapping stays empty, and the next report tries again.
        if (!Temp05Device(ctx, sensorNumber, sensorType).isEmpty())
            return;
        const auto &info = sensortypes::Table[size_t(sensorType)];
        // Imitates a serial: twelve zeros, the number as two digits, then the family code, which
        // thus starts at character 14 where BoardSensorKey looks for it. Number "7" gives "07" and
        // "123" gives "23". A type without a family code adds nothing there.
        const QString key = QStringLiteral("000000000000") + (QStringLiteral("00") + sensorNumber).right(2)
                            + QString::fromLatin1(info.familyCode ? info.familyCode : "")
                            + sensortypes::TypeLetter(sensorType);
        // These channels go on the temperature house whatever their type; the split made by
        // boardHouseCode is not used.
        const QString &house = ctx.settings.TemperatureHouse;
        const QString dc = UseNextVirtualDevice(ctx, house, ctx.settings.TemperatureDeviceLocation,
                                                ctx.sensors.SensorTypeName[size_t(sensorType)] + QLatin1Char(' ') + key,
                                                firstFreeUnit(ctx, house, sensorType), lastUnit(ctx, sensorType));
        NewTemp05Sensor(ctx, sensorType, dc, key, QString(), QString(), sensorNumber);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" RecordTemp05V4Info:"), e);
    }
}
