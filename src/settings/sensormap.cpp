/*
 * Rebuilds the sensor tables and dictionaries in ctx.sensors from three sections of the product's
 * INI file, and derives the unit ranges and 1-Wire port lists. loadSensorMap empties what the
 * passes share, then reads the sensors, the calibrations and the database rows in that order,
 * because each later pass looks at what the earlier ones left. On/off states, the event callback
 * and the relay count come last, as they depend on the finished tables. SensorList and
 * LoggedSensorList end in a spare row: a new entry fills it and another spare is appended, so
 * loops stop before ubound(). Most steps run under their own guard, so one bad entry is logged and
 * the rest still load.
 */
#include "settings/sensormap.h"

#include "core/logging.h"
#include "core/loopwaits.h"
#include "core/plugincontext.h"
#include "core/services/databaseservices.h"
#include "core/services/onewireservices.h"
#include "core/services/pluginservices.h"
#include "core/vbconvert.h"
#include "core/sensortypes.h"
#include "settings/fieldholders.h"
#include "settings/loadrun.h"
#include "settings/sensormapformat.h"
#include "settings/settingstext.h"

#include <QSet>
#include <stdexcept>
#include <algorithm>

using settingstext::removeQuotes;
using settingskeys::IniFile;

namespace sensormap {

namespace {

constexpr int CalibrationSize = CalibrationTableData::Size;

QString boolText(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

// A whole number written in an entry; throws when the text is not one.
qint16 entryNumber(const QString &text)
{
    return CInt(CDbl(text));
}

// CalibrationCount is both the number of entries and the index of the next free one, so it must
// stay below the size before anything is written there.
void checkCalibrationRoom(const CalibrationTableData &table)
{
    if (table.CalibrationCount >= CalibrationSize)
        throw std::out_of_range("calibration table is full (81 entries)");
}

// Fills the next free entry but doesn't advance CalibrationCount; the caller does that once the
// entry stands. Until then the entry is not counted and the next call would overwrite it.
void storeCalibration(LoadRun &run, const QString &dc, const QString &biasText, float bias,
                      const QString &weightText, float weight)
{
    CalibrationTableData &t = run.ctx.sensors.CalibrationTable;
    checkCalibrationRoom(t);
    // Asked of the host before the first write, so a failure here leaves the entry untouched.
    const float value = float(run.hs.DeviceValue(dc));
    const size_t k = size_t(t.CalibrationCount);
    t.CalibrationDC[k] = dc;
    t.CalibrationBiasText[k] = biasText;
    t.CalibrationBias[k] = bias;
    t.CalibrationWeightText[k] = weightText;
    t.CalibrationWeight[k] = weight;
    t.CalibrationValue[k] = value;
}

// A column of one of the three delimited-file definitions feeds the device.
bool csvFeedsDevice(const PluginContext &ctx, const QString &dc)
{
    // Only the column's device is put in upper case here, so dc must already be upper case to
    // match.
    const SettingsVars &w = ctx.settings;
    // The column count is a setting, so it is also capped by the array's size.
    for (int f = 0; f < SettingsVars::CSVSources; ++f)
        for (int c = 0; c < w.CSVColumnCount[size_t(f)] && c < SettingsVars::CSVColumns; ++c)
            if (w.CSVVirtualDevice[size_t(f)][size_t(c)].toUpper() == dc)
                return true;
    return false;
}

bool namesDevice(LoadRun &run, const QString &text)
{
    return !text.isEmpty() && run.deviceExists(text) != -1;
}

// IsNumeric comes first because CDbl throws on a word. A numeric text too large for a double can
// still throw, so callers run this under a guard.
bool nonZeroNumber(const QString &text)
{
    return IsNumeric(text) && CDbl(text) != 0;
}

// The calibration entry of a [Devices] entry, when its Calc or Avg asks for one.
void devicesCalibration(LoadRun &run, const QString &dc, const QString &calc, const QString &avg)
{
    // Calc gives the bias and Avg the weight, and the first matching case wins. Calc "1.5" with an
    // empty Avg gives bias 1.5 and weight 0; Calc "0" with Avg "10" falls through to the numeric
    // Avg and gives bias 0 and weight 10. Where a text names a device, its number stays 0 and the
    // name is kept in the text column. With both empty no entry is made.
    const int k = run.ctx.sensors.CalibrationTable.CalibrationCount;
    float bias = 0, weight = 0;
    if (namesDevice(run, calc)) {
        weight = CSng(Val(avg));
    } else if (nonZeroNumber(calc)) {
        bias = CSng(CDbl(calc));
        weight = CSng(Val(avg));
        run.debug([&] {
            return QStringLiteral("InitCal(%1) DC%2=%3 for %4").arg(k).arg(dc, NumberText(bias), calc);
        });
    } else if (namesDevice(run, avg)) {
        bias = CSng(Val(calc));
    } else if (!avg.isEmpty() && IsNumeric(avg)) {
        bias = CSng(Val(calc));
        weight = CSng(CDbl(avg));
    } else {
        return;
    }
    // A full table throws here, which skips the increment, so the count never covers an unwritten
    // entry.
    storeCalibration(run, dc, calc, bias, avg, weight);
    ++run.ctx.sensors.CalibrationTable.CalibrationCount;
}

// Board channel map, discrete table and last on/off state of one entry.
void devicesBoardChannel(LoadRun &run, int slot, const QString &key, const QString &dc, const QString &t05id,
                         int type, const QString &table, int statement)
{
    SensorState &s = run.ctx.sensors;
    // The board number follows the colon: "3:12" gives 12, and "97" without a colon gives 0. When
    // the part after the colon is no number, lastIndex keeps the previous entry's value, so
    // haveNumber must be tested before n is used.
    bool haveNumber = run.guard(statement, [&] {
        const qsizetype colon = t05id.indexOf(QLatin1Char(':'));
        run.lastIndex = colon < 0 ? 0 : entryNumber(t05id.mid(colon + 1));
    });
    const int n = run.lastIndex;
    const bool boardOk = n >= 0 && n < SensorState::BoardSensors;
    if (haveNumber) {
        run.guard(statement + 1, [&] {
            run.debug([&] {
                return QStringLiteral("InitIniVariables Temp05-Device Type=%1, Index=%2, DC= %3").arg(type).arg(n).arg(dc);
            });
            // Both numbers come from INI text and index fixed arrays, so they are checked before
            // either map is written.
            if (!boardOk || !sensortypes::isValidType(type))
                throw std::out_of_range("board sensor number or sensor type out of range");
            // The Quasar's sensors have their own map: they share their
            // numbers with the Temp05/08's first sensors.
            if (const int quasar = QuasarSensorOfKey(key))
                s.QuasarDeviceCode[size_t(quasar)] = dc;
            else
                s.Temp05DeviceCode[size_t(n)][size_t(type)] = dc;
        });
    }
    if (haveNumber && type == sensortypes::Switch) {
        run.guard(statement + 2, [&] {
            if (!boardOk)
                throw std::out_of_range("board sensor number out of range");
            s.Temp05DiscreteTable[size_t(n)] = table;
        });
    }
    // Needs no board number, so the state is taken even when the channel could not be read.
    // primeOnOffStates may replace it later.
    if (type == sensortypes::Switch || type == sensortypes::Relay)
        run.guard(statement + 3, [&] { s.SensorList.SensorLastState[slot] = run.hs.isOn(dc); });
}

// The counts counted since the last load, by upper-case sensor key, with
// the entries' counts as the service last read or wrote them.
struct CountedErrors
{
    QHash<QString, qint32> counted;
    CaseInsensitiveMap<qint32> stored;
};

// Must run before the sensor list and StoredErrors are reset, since it copies the counts out of
// both.
CountedErrors countedErrors(const SensorState &s)
{
    CountedErrors out;
    const SensorTable &list = s.SensorList;
    for (int i = 0; i < list.ubound() && i < list.SensorErrors.size(); ++i)
        out.counted.insert(list.SerialNumber.value(i).trimmed().toUpper(), list.SensorErrors.at(i));
    out.stored = s.StoredErrors;
    return out;
}

// The running count while the entry still holds the count last read or
// written; the entry's own when it was changed (or is new to the service).
qint32 loadedCount(const CountedErrors &before, const QString &key, qint32 stored)
{
    // For example, with 5 last stored and 8 counted since, an entry still holding 5 loads as 8,
    // while one edited to 0 loads as 0.
    const auto counted = before.counted.constFind(key.trimmed().toUpper());
    if (counted == before.counted.cend() || !before.stored.contains(key) || before.stored.value(key) != stored)
        return stored;
    return std::max(*counted, stored);
}

// Loads one sensor into the list and, where its data allow, into the dictionary, the calibration
// table and the board maps. The list row is written first; the later steps are guarded one by one,
// so a sensor with a bad type or channel still stays in the list.
void loadDevicesItem(LoadRun &run, const IniItem &item, QSet<QString> &loaded, const CountedErrors &before)
{
    if (item.value.isEmpty() || item.value == QLatin1String("deleted"))
        return;
    // Keys are compared without regard to case and the first usable entry wins. Deleted entries
    // and those without a device code are not remembered, so a later entry with the same key can
    // still load.
    const QString upperKey = item.key.toUpper();
    if (loaded.contains(upperKey))
        return;
    const DevicesEntry e = parseDevicesValue(item.value);
    if (e.DeviceCode.trimmed().isEmpty()) {
        // Loading it would hide the sensor for good; left out, the sensor is
        // registered again with a new device the next time it answers.
        LogMessage(run.ctx, kLogSource,
                   QStringLiteral("Sensor ") + item.key + QStringLiteral(" has no device code and is registered again when found"));
        return;
    }
    loaded.insert(upperKey);

    SensorTable &list = run.ctx.sensors.SensorList;
    // This is the spare row. appendSpare below turns it into a loaded one, so the slot number
    // stays valid for the steps that follow.
    const int slot = list.ubound();
    list.SerialNumber[slot] = item.key;
    list.SerialDeviceCode[slot] = e.DeviceCode;
    list.SensorCalc[slot] = e.Calc;
    list.SensorAvg[slot] = e.Avg;
    list.SensorT05ID[slot] = e.T05ID;
    list.SensorErrors[slot] = loadedCount(before, item.key, e.Errors);
    // Keeps the entry's own count, not the running one just put in the list. The next load
    // compares against it to tell an edited entry from an unchanged one.
    run.ctx.sensors.StoredErrors.insert(item.key, e.Errors);
    list.SensorResolution[slot] = e.Resolution;
    list.appendSpare();
    run.ctx.sensors.StoredT05ID.insert(item.key, e.T05ID);

    // These stand when the device has no database entry or its lookup fails: type 0 and no table.
    int type = 0;
    QString table;
    run.guard(2011, [&] {
        const QString db = readDatabaseEntry(run.hs, e.DeviceCode);
        if (db.isEmpty())
            return;
        // When several sensors share a device code, the first keeps the dictionary entry. It goes
        // in before the type is parsed, so an unreadable type doesn't keep the sensor out.
        if (!run.ctx.sensors.SensorDictionary.contains(e.DeviceCode))
            run.ctx.sensors.SensorDictionary.insert(e.DeviceCode, Sensor{e.DeviceCode, item.key, qint16(slot), 0});
        const QStringList f = db.split(QLatin1Char(','));
        table = f[0];
        if (f.size() > 1)
            type = entryNumber(f[1]);
    });
    run.lastType = type;
    run.guard(2012, [&] { devicesCalibration(run, e.DeviceCode, e.Calc, e.Avg); });
    devicesBoardChannel(run, slot, item.key, e.DeviceCode, e.T05ID, type, table, 2013);
}

void devicesPass(LoadRun &run)
{
    QString text;
    run.guard(2002, [&] { text = removeQuotes(run.iniSection(IniFile::Product, QString::fromLatin1(DevicesSection))); });
    // Taken before the reset below, which wipes the running counts and the stored ones they are
    // compared with.
    const CountedErrors before = countedErrors(run.ctx.sensors);
    run.guard(2003, [&] {
        run.ctx.sensors.SensorList.resetToSpare();
        run.ctx.sensors.CalsDictionary.clear();
        run.ctx.sensors.StoredT05ID.clear();
        run.ctx.sensors.StoredErrors.clear();
    });
    QSet<QString> loaded;
    for (const IniItem &item : splitSection(text))
        loadDevicesItem(run, item, loaded, before);
}

// Reads one calibration, written as bias and weight around a semicolon: "1.5;10" gives calc "1.5"
// and avg "10", while "1.5" alone leaves the weight at 0. The text goes to CalsDictionary and the
// numbers to the calibration table in separate statements, so either can fail without the other.
void loadCalsItem(LoadRun &run, const IniItem &item)
{
    SensorState &s = run.ctx.sensors;
    QString calc, avg;
    bool hasWeight = false;
    if (!item.value.isEmpty()) {
        const QStringList parts = item.value.split(QLatin1Char(';'));
        calc = parts[0];
        hasWeight = parts.size() > 1;
        avg = hasWeight ? parts[1] : QString();
    }
    const QString dc = unescapeKey(item.key).toUpper();
    run.guard(2031, [&] {
        if (calc.isEmpty())
            return;
        // A repeated key is logged as a failure and the first text stays.
        if (s.CalsDictionary.contains(dc))
            throw std::invalid_argument("this key already exists in CalsDictionary");
        s.CalsDictionary.insert(dc, calc);
    });
    // The guard also returns true when its step returns early, so its result can't tell whether an
    // entry was written. This flag can.
    bool stored = false;
    run.guard(2032, [&] {
        // At least one side must be a non-zero number or name a device, so "0;0" adds nothing to
        // the table.
        if (!nonZeroNumber(calc) && !namesDevice(run, calc) && !nonZeroNumber(avg) && !namesDevice(run, avg))
            return;
        const float bias = IsNumeric(calc) ? CSng(CDbl(calc)) : 0.0f;
        const float weight = hasWeight ? CSng(Val(avg)) : 0.0f;
        storeCalibration(run, dc, calc, bias, avg, weight);
        stored = true;
    });
    if (!stored)
        return;
    // CalibratedDictionary takes devices outside the plug-in's own house codes that no delimited
    // file feeds. registerEvents asks for string changes when it holds any. A device with no type
    // in its database entry is stored as type 0.
    run.guard(2033, [&] {
        const QString house = dc.left(1);
        if (house == run.ctx.core.gBaseCode || house == run.ctx.core.gBaseCode2 || csvFeedsDevice(run.ctx, dc) ||
            s.CalibratedDictionary.contains(dc))
            return;
        const QStringList f = readDatabaseEntry(run.hs, dc).split(QLatin1Char(','));
        s.CalibratedDictionary.insert(dc, f.size() < 2 ? qint16(0) : entryNumber(f[1]));
    });
    // Outside the guard above on purpose of order: the table entry is already written, so it
    // counts even when the dictionary step failed.
    ++s.CalibrationTable.CalibrationCount;
}

// Appends to the entries devicesPass already made, so CalibrationCount must not be reset between
// the two passes.
void calsPass(LoadRun &run)
{
    QString text;
    run.guard(2030, [&] { text = removeQuotes(run.iniSection(IniFile::Product, QString::fromLatin1(CalsSection))); });
    for (const IniItem &item : splitSection(text))
        loadCalsItem(run, item);
}

// Adds one row to the logged-sensor map and counts its type. The caller has made sure that there
// are at least three fields. The row stays in the map even with an invalid type, which is logged
// and run as 0.
void loadDatabaseRow(LoadRun &run, const IniItem &item, const QStringList &fields)
{
    SensorState &s = run.ctx.sensors;
    LoggedSensorTable &map = s.LoggedSensorList;
    const int row = map.ubound();
    const QString dc = item.key.toUpper();
    map.SensorDeviceCode[row] = dc;
    map.SensorDatabaseField[row] = fields[0];
    map.appendSpare();

    const QString typeText = fields[1];
    bool numeric = IsNumeric(typeText);
    double v = 0;
    try {
        // Rounds to the nearest whole number, halves to the even one: "2.5" becomes type 2 and
        // "3.5" type 4.
        v = numeric ? RoundHalfEven(CDbl(typeText)) : 0;
    } catch (const VbError &) {
        numeric = false; // beyond any number: as invalid as a word
    }
    run.debug([&] {
        return QStringLiteral("InitIni Database Group DC=%1, Database=%2, Type=%3").arg(dc, fields[0], typeText.trimmed());
    });
    // The type indexes SensorTypeCount below, so anything from Count upwards or under 0 is turned
    // into 0 first.
    const bool valid = numeric && v >= 0 && v < sensortypes::Count;
    int t = valid ? int(v) : 0;
    if (!valid) {
        LogMessage(run.ctx, kLogSource,
                   QStringLiteral("Sensor ") + item.key + QStringLiteral(" has an invalid sensor type of ") +
                       (numeric ? NumberText(v) : typeText));
        t = 0;
    }
    run.lastType = t;
    map.SensorDeviceType[row] = qint16(t);
    ++s.SensorTypeCount[size_t(t)];
    // True for a code the devices pass registered or an earlier row already brought in. Such a row
    // is mapped and counted, but the dictionaries keep what they have.
    const bool exists = s.SensorDictionary.contains(dc);
    run.debug([&] { return QStringLiteral("InitIni Database Dictionary Exists=%1, Type=%2").arg(boolText(exists)).arg(t); });
    if (exists)
        return;
    if (t == sensortypes::Switch || t == sensortypes::Relay) {
        s.DiscreteDictionary.insert(dc, fields[0]);
        run.debug([&] { return QStringLiteral("InitIni Database Dictionary Add=") + dc; });
    }
    // Slot -1 marks a device that is logged but has no row in the sensor list.
    s.SensorDictionary.insert(dc, Sensor{dc, QString(), -1, qint16(row)});
}

// Reads the database section into the logged-sensor map, then settles which device holds each
// database field. The second half needs the sensor list from devicesPass and the complete map, so
// it runs after the last row.
void databasePass(LoadRun &run)
{
    run.guard(2040, [&] {
        run.ctx.sensors.LoggedSensorList.resetToSpare();
        run.ctx.sensors.SensorTypeCount.fill(0);
    });
    QString text;
    run.guard(2041, [&] {
        text = unescapeKey(removeQuotes(run.iniSection(IniFile::Product, QString::fromLatin1(DatabaseSection))));
    });
    for (const IniItem &item : splitSection(text)) {
        const QStringList fields = item.value.split(QLatin1Char(','));
        // Incomplete entries are passed over without a log line; this also protects the reads of
        // fields[0] and fields[1] in loadDatabaseRow.
        if (item.key.isEmpty() || item.value.trimmed().isEmpty() || fields.size() < 3)
            continue;
        run.guard(2042, [&] { loadDatabaseRow(run, item, fields); });
    }
    SensorState &s = run.ctx.sensors;
    const LoggedSensorTable &map = s.LoggedSensorList;
    QList<std::pair<QString, QString>> entries;
    for (int row = 0; row < map.ubound(); ++row)
        entries.append({map.SensorDeviceCode.value(row), map.SensorDatabaseField.value(row)});
    // The sensors of each code (read by the [Devices] pass above).
    QHash<QString, QStringList> keysOf;
    // Grouped by trimmed upper-case code, because the map's codes, used for the lookup below, were
    // put in upper case when loaded.
    const SensorTable &sensors = s.SensorList;
    for (int slot = 0; slot < sensors.ubound(); ++slot)
        keysOf[sensors.SerialDeviceCode.value(slot).trimmed().toUpper()] << sensors.SerialNumber.value(slot);
    s.FieldHolders = fieldHoldersAfterLoad(s.FieldHolders, entries, [&](const QString &code, const QString &field) {
        CodeFacts facts;
        const QStringList keys = keysOf.value(code);
        facts.namesField = std::any_of(keys.cbegin(), keys.cend(), [&](const QString &k) { return namedAfter(field, k); });
        // A code counts as fed when a loaded sensor or a delimited-file column writes to it.
        facts.fed = !keys.isEmpty() || csvFeedsDevice(run.ctx, code);
        // Guarded by itself so that a failing host lookup costs this one fact and not the whole
        // result.
        run.guard(2043, [&] { facts.hasDevice = run.deviceExists(code) != -1; });
        return facts;
    });
}

// A kill leaves the host's saved device states as they were at the last
// stop, older than the on/off rows stored since: a switch compared with its
// device would store its last row's value again and miss the change since.
// Its history goes on from the newest row the service holds (queued for
// the writer, kept, else stored), so the first row of this run, or after
// this reload, is the change from it.
void primeOnOffStates(LoadRun &run)
{
    // Works in two steps: find the table of each switch or relay slot, then ask the database for
    // the last state of all of them in one call. Without a database service the states the devices
    // pass took from the host stay.
    SensorState &s = run.ctx.sensors;
    DatabaseServices *database = run.ctx.services.database;
    if (!database)
        return;
    const LoggedSensorTable &logged = s.LoggedSensorList;
    s.SensorList.growFlags();
    // Each switch's or relay's table: its device's first row names it.
    QHash<int, QString> tableOf;
    for (int slot = 0; slot < s.SensorList.ubound(); ++slot) {
        const QString dc = s.SensorList.SerialDeviceCode.value(slot);
        for (int row = 0; row < logged.ubound() && !dc.isEmpty(); ++row) {
            if (logged.SensorDeviceCode.value(row) != dc)
                continue;
            const int type = logged.SensorDeviceType.value(row);
            if (type == sensortypes::Switch || type == sensortypes::Relay)
                tableOf.insert(slot, logged.SensorDatabaseField.value(row));
            // The first row of a device decides even when it is neither switch nor relay; later
            // rows of the same code are not looked at.
            break;
        }
    }
    if (tableOf.isEmpty())
        return;
    const QStringList tables(tableOf.cbegin(), tableOf.cend());
    const QHash<QString, bool> last = database->LastDiscrete(tables);
    // A table absent from the answer leaves its slot's state as it was.
    for (auto it = tableOf.cbegin(); it != tableOf.cend(); ++it)
        if (const auto on = last.constFind(it.value()); on != last.cend())
            s.SensorList.SensorLastState[it.key()] = *on;
}

void registerEvents(LoadRun &run)
{
    SensorState &s = run.ctx.sensors;
    // The mask asks only for what the load found: string changes when there are calibrated
    // devices, status changes when there are discrete ones, and 0 when there are neither. Both
    // dictionaries must therefore be filled first.
    const int mask = (s.CalibratedDictionary.isEmpty() ? 0 : int(host::EvStringChange)) +
                     (s.DiscreteDictionary.size() == 0 ? 0 : int(host::EvStatusChange));
    if (run.ctx.core.EventCallbackRegistered)
        return;
    // Fetched before the flag is set: if the plug-in service is missing this throws, the flag
    // stays false and a later load tries again.
    host::HostEventSink *sink = run.plugin().eventSink();
    run.ctx.core.EventCallbackRegistered = true;
    run.debug([&] { return QStringLiteral("Registering Callback Mask %1").arg(mask); });
    run.hs.RegisterEventCB(mask, sink);
}

// Adds the existing devices of units 70 to 77 to the relay count, so it must follow databasePass,
// which zeroes the counts. Each unit has its own statement, 2060 to 2067. The query step returns
// to 1 whether or not the relays are in use.
void countRelay05(LoadRun &run)
{
    if (run.vars.UseRelay05) {
        for (int unit = 70; unit <= 77; ++unit)
            run.guard(2060 + unit - 70, [&] {
                if (run.deviceExists(run.ctx.core.gBaseCode + QString::number(unit)) != -1)
                    ++run.ctx.sensors.SensorTypeCount[sensortypes::Relay];
            });
    }
    run.ctx.settings.Relay05QueryStep = 1;
}

} // namespace

// Gives each sensor type its span of unit numbers: the type's own range from the table when a
// house code is set, otherwise 1 to 99 for all types.
void setUnitRanges(LoadRun &run, bool houseCodeSet)
{
    SensorState &s = run.ctx.sensors;
    for (int t = 0; t < sensortypes::Count; ++t) {
        s.TypeFirstUnit[size_t(t)] = qint16(houseCodeSet ? sensortypes::Table[size_t(t)].firstUnit : 1);
        s.TypeLastUnit[size_t(t)] = qint16(houseCodeSet ? sensortypes::Table[size_t(t)].lastUnit : 99);
    }
}

// Builds three lists that share one index per port: name, sample interval and countdown. They must
// keep the same length, so they are always replaced together.
void buildPortLists(LoadRun &run)
{
    SensorState &s = run.ctx.sensors;
    const SettingsVars &v = run.vars;
    // No port still gives one empty entry, so the lists are never empty.
    if (v.DSPort.isEmpty()) {
        s.DSPortList = {QString()};
        s.DSSampleIntervalList = {0};
        s.DSPortCountdown = {0};
        s.Multiports = false;
        return;
    }
    s.DSPortList = v.DSPort.split(QLatin1Char(','));
    const qsizetype n = s.DSPortList.size();
    s.DSSampleIntervalList = QList<qint16>(n, 5);
    s.DSPortCountdown = QList<qint16>(n, 0);
    s.Multiports = n > 1;
    if (s.Multiports)
        run.guard(1801, [&] { run.onewire().ReleaseHeldAdapter(); });
    const QStringList intervals = v.DSSampleInterval.split(QLatin1Char(','));
    // A missing interval repeats the one before it and a text that is no number becomes 5. Three
    // ports with "10" get 10, 10, 10; with "10,x" they get 10, 5, 5. A conversion that throws
    // leaves that port at the 5 it was filled with.
    for (qsizetype i = 0; i < n; ++i) {
        run.guard(1802, [&] {
            if (i < intervals.size())
                s.DSSampleIntervalList[i] = IsNumeric(intervals[i]) ? CInt(CDbl(intervals[i])) : qint16(5);
            else if (i > 0)
                s.DSSampleIntervalList[i] = s.DSSampleIntervalList[i - 1];
        });
    }
}

// The order of the steps is fixed. FieldHolders is not cleared here, because databasePass works
// out the new holders from the old ones.
void loadSensorMap(LoadRun &run)
{
    SensorState &s = run.ctx.sensors;
    run.guard(2001, [&] {
        // Setting the count to 0 is enough to empty the table; old entries are overwritten as new
        // ones are stored.
        s.CalibrationTable.CalibrationCount = 0;
        s.CalibratedDictionary.clear();
        s.SensorDictionary.clear();
        s.DiscreteDictionary.clear();
    });
    devicesPass(run);
    calsPass(run);
    databasePass(run);
    // Follows databasePass because it needs the logged rows, and overrides the host states taken
    // in devicesPass.
    run.guard(2045, [&] { primeOnOffStates(run); });
    run.guard(2050, [&] { registerEvents(run); });
    countRelay05(run);
}

namespace {

// Renews the 1-Wire provider, then polls each port, sends the switch outputs and sets the poll
// timer. Each call is guarded, so a port that fails doesn't stop the next. Without a port it ends
// after the renewal and the timer is left alone.
void reprimeNow(LoadRun &run)
{
    if (!run.vars.UseDS9097)
        return;
    run.guard(2401, [&] { run.onewire().RenewOneWireProvider(); });
    if (run.vars.DSPort.isEmpty())
        return;
    // The polls and outputs may wait for their daemon, and the table and
    // lists could be rebuilt meanwhile: what they need is taken by value and
    // the table's size read again every round.
    const QStringList ports = run.ctx.sensors.DSPortList;
    for (const QString &port : ports)
        run.guard(2402, [&] { run.onewire().GetDS9097Data(port); });
    const SensorTable &list = run.ctx.sensors.SensorList;
    const QChar switchLetter = QLatin1Char(sensortypes::Table[sensortypes::Switch].letter);
    for (int slot = 0; slot < list.ubound(); ++slot) {
        const QString key = list.SerialNumber.value(slot);
        // The type letter is the 17th character of the key, so the length is tested before key[16]
        // is read. Only switches whose channel text is exactly "97" get an output call.
        if (key.size() >= 17 && key[16] == switchLetter && list.SensorT05ID.value(slot) == QLatin1String("97")) {
            const QString deviceCode = list.SerialDeviceCode.value(slot);
            run.guard(2403, [&] { run.onewire().DS2405Output(deviceCode, false, 0); });
        }
    }
    run.guard(2404, [&] {
        const qint32 ms = run.vars.DS9097SwitchInterval;
        // An interval of 0 switches the timer off.
        run.plugin().setSwitchPollTimer(ms, ms != 0);
    });
}

} // namespace

void reprimeOneWire(LoadRun &run)
{
    // A load that a save runs (held or not) leaves the re-prime due: it is a
    // pass over the whole bus, which on a slow bus takes many calls, and the
    // saves answered together share one, run after them on the settings
    // then in force.
    PluginContext &ctx = run.ctx;
    // The work may run after this call has returned, so it captures the context, which must
    // outlive it, and not run. The fresh LoadRun reads the settings as they are at that time and
    // logs failures with sensor type and index 0.
    RunOnceAfterHeldWork(ctx, QStringLiteral("1-Wire re-prime"), [&ctx] {
        LoadRun later(ctx);
        reprimeNow(later);
    });
}

} // namespace sensormap
