#pragma once
// The sensor-map save of Update as a checked plan: a pure function from the
// rows (as values), the map the plug-in runs with, the delimited-file
// columns, the house codes and the other weather plug-in's devices to the
// ordered operations of the save (INI writes, device upkeep and creation,
// renames, removals, log and debug lines). An applier runs the operations
// (sensormapapply.h): the [Database] entries in Update's second phase, the
// rest in its third.
//
// Entries the window could not show (types without a row class, records
// beyond a class's rows, entries added while the window was open) are kept:
// no row claims them and no step removes them, and their codes and fields
// join the check.

#include "core/devicecode.h"
#include "settings/fieldholders.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct SensorRowValue
{
    QString code;      // VirtualDeviceId as typed
    QString field;     // DatabaseId (blanks already "_")
    QString sensorKey; // SensorID caption
    QString t05id;
    QString bias;      // analog rows
    bool isOutput = false;        // discrete rows
    bool reversePolarity = false; // discrete rows
    QString errors;
    QString resolution;
    int analogType = 0; // SensorTypeIndex of an analog row
    int userItem = 0;   // item of a user row's function
    QString name;       // SensorName caption
    // As the window loaded the row: a value it showed is not checked again
    // (it is what runs).
    QString loadedCode;
    QString loadedField;
    QString loadedBias;
    int loadedType = -1; // analog rows: the type shown at load
};

struct OldMapEntry
{
    QString code;  // SensorDeviceCode
    QString field; // SensorDatabaseField
};

struct SensorMapInputs
{
    QList<SensorRowValue> rows;               // 98
    QList<OldMapEntry> logged;                // LoggedSensorList
    QList<std::pair<QString, QString>> sensors; // SensorList: key, device code
    QSet<QString> csvCodes;                   // upper case
    QSet<QString> shownCodes;                 // upper case: codes rows showed at load
    QString gBaseCode;
    QString gBaseCode2;
    qint32 deviceMiscBase = 0;
    QString nimbrixHouseCode;
    int nimbrixSiteCount = 1;
    bool useNimbrix = false;
    bool averageSites = false;
    // Name of the other weather plug-in's device at a code; nothing when the
    // host has none.
    std::function<std::optional<QString>(const QString &code)> stationName;
    QString temperatureHouse;
    bool debugLog2 = false;
    QList<std::pair<QString, QString>> oldCals; // [Cals] as stored: key, value
    // [Database] as the file holds it: upper-case device code -> field. An
    // entry of the running map that no row showed is checked with the field
    // the file gives it, and not at all once the file has none (a code
    // renamed by hand); a row emptied of a shown code takes its entry out.
    std::optional<QHash<QString, QString>> storedFields;
    // Upper-case codes that had a [Database] entry when the window read the
    // file: a row left as loaded whose entry is gone since writes nothing.
    QSet<QString> loadedCodes;
    // Upper-case field -> the code whose device writes its column
    // (SensorState::FieldHolders): of rows that all give a field up, the
    // row of a holder known to have written the history takes the column
    // and its history along.
    sensormap::FieldHolderMap holders;
};

struct MapOp
{
    enum class Kind {
        Write,        // section, key, value
        ClearCals,
        DeviceKind,   // key: code; output
        Rename,       // a -> b; table (the renames of a plan run as one batch)
        CreateDevice, // key: code; a: location; b: name; value: the caption logged
        RemoveDevice, // key: code; a: field
        Log,          // value; debug: source "Vorlanta Debug"
        Remove,       // section, key: the entry taken out of the file
    };
    Kind kind = Kind::Write;
    QString section, key, value, a, b;
    bool table = false;
    bool output = false;
    bool debug = false;
    bool operator==(const MapOp &) const = default;
};

struct SensorMapPlan
{
    QList<MapOp> databaseEntries; // second phase
    QList<MapOp> devicesAndRenames; // third phase
};

SensorMapPlan BuildSensorMapPlan(const SensorMapInputs &in);

// Every reason to refuse the save, the duplicate-field sentence first.
// nameExists: a column (or, for a table, a table) of that name exists in
// the sensor database (any letter case).
QStringList CheckSensorMap(const SensorMapInputs &in,
                           const std::function<bool(const QString &name, bool table)> &nameExists);

// For each database field the map gives more than one device code (the
// rows as they stand and the entries no row shows), which codes those are
// and how to mend it in the window; empty when every field is used once.
QStringList DuplicateFieldNotes(const SensorMapInputs &in);

// A device code the map accepts: IsValidDeviceCode of core/devicecode.h.
