#pragma once
// The Sensors page's table of the sensor map: one row per sensor channel of
// [Devices], one per [Database] device no sensor row shows, and a closing
// empty row. Built by every view of the page (PopulateORS) and kept until
// the next one, so that a post of the page is read against the table the
// page was made from.
//
// Device codes are stored upper-cased with every apostrophe written "--1"
// and every backtick "--2"; SortDeviceID puts a "0" before the unit of a
// two-character code so that R5 sorts (and matches) as R05.
//
// The table carries a fingerprint of the map it shows (each row's number
// and every value the page lets the user edit), which the page posts back:
// two views of an unchanged map have the same one, so a mere look makes no
// other form stale. A complete flag is set only when the fill reached its
// closing row: a save refuses a post against a partial table.

#include <QList>
#include <QString>
#include <QStringList>

struct PluginContext;

// The web pages' table; the setup window has its own of the same name.
namespace websetup {

struct SensorRow
{
    QString DeviceID;
    QString SortDeviceID;
    QString T05ID;            // what the ID column shows
    qint32 SensorType = 0;
    QString SensorID;         // the [Devices] key, upper-cased; "" for a device row
    QString SensorName;       // location, blank, name of the host device
    QString Database;
    QString Calc;
    QString Avg;
    QString Errors;           // "" for none
    qint32 Resolution = 0;
    qint32 Reverse = 0;
    qint32 Key = 0;
    QString StoredT05ID;      // the [Devices] second field as stored
    bool DatabaseEntry = false; // the row's code has a [Database] entry
};

class SensorRecordset
{
public:
    // The sortable fields, upper-cased.
    static const QStringList &SortableFields();

    QString fingerprint; // set by PopulateORS
    bool complete = false;
    QList<SensorRow> rows;

    // The first row whose SortDeviceID equals the value; nullptr when none.
    SensorRow *findBySortDeviceID(const QString &sortDeviceId);
    // Stable sort by "FIELD" or "FIELD DESC" (field in any letter case).
    // Texts compare without regard to case; SensorType, Resolution, Reverse
    // and Key as numbers. False, and the order unchanged, for a field the
    // table does not have.
    bool sort(const QString &spec);
};

// Upper case with "'" -> "--1" and "`" -> "--2".
QString EscapeDeviceID(const QString &code);
QString UnescapeDeviceID(const QString &id);
// R5 -> R05; any other length unchanged; "" stays "".
QString SortDeviceIDOf(const QString &deviceId);

// Fills the table from [Devices], [Database], [Cals] and the run-time sensor
// list; a failure is logged "PopulateORS" and leaves the table partial
// (complete stays false).
void PopulateORS(PluginContext &ctx, SensorRecordset &table);

// The fingerprint of a table's rows, whatever their order.
QString SensorMapFingerprint(const SensorRecordset &table);

// "" -> "-1"; the index of the first type name equal to the text (letter
// case counts); any other text "0".
QString TypeIndexFromName(PluginContext &ctx, const QString &name);

// The index of the type whose name equals the text exactly; "" when no
// type has that name (the empty name included).
QString TypeIndexFromNameExact(PluginContext &ctx, const QString &name);

// GetIniSetting with every double quote removed.
QString GetIniSettingNoQuotes(PluginContext &ctx, const QString &section, const QString &key, const QString &def,
                              const QString &file);

} // namespace websetup
