#pragma once
// The save of the sensor map, shared by the Sensors page and the setup
// window: each row as shown and as edited in, the map checked whole, then
// written.
//
// Order: (1) every row is checked and every entry built without a side
// effect: the type, the device code (core check, none repeated in any
// letter case), the database field (blanks removed, "s" before a leading
// non-letter, a valid SQL name, none repeated in any letter case), the
// calibration texts, the smoothing weight (Avg) a user typed (from 0 to 1,
// a device code or empty; a stored one shown and posted back as it was is
// not checked again), the name, and a code moved onto one the plug-in keeps
// for its own devices (core/devicecode.h). Any refusal gives one line
// naming every refused row and its refused columns by the captions the page
// heads them with, each with the rule it breaks
// ("R7 (DB Field "Out-side": not a valid database field name ...)");
// nothing is written and no device touched, and the Sensors page is told
// the refused fields to mark. (2) [Cals], [Database], [Devices] and the
// [Group] "Default" entry are written in one batch of the INI file, as the
// fewest edits of the same meaning (core/mapentries.h): an entry the save
// leaves meaning what it meant keeps its stored text, so a save of the page
// as shown writes nothing. (3) The device and rename steps run in row order,
// then the settings are read again and the environment re-created, which
// rebuilds missing devices from the map just written. (4) A device a moved
// row leaves behind (no row holds its code now) is marked as not read, as
// a device of a board that went away (sensors/readings.h, NoteBoardLost).
//
// Devices: only a device of this plug-in (IsPluginDevice) is changed, and
// only one whose Interface is "Vorlanta" is deleted. A row whose code was
// cleared, or whose type is "Delete Sensor", leaves the map.

#include <QList>
#include <QString>
#include <QStringList>

struct PluginContext;

struct SensorMapEdit
{
    // As shown.
    QString sensorKey;   // the [Devices] key; "" for a device row
    QString oldCode;     // device code (not escaped); "" for the empty row
    QString oldField;
    QString oldName;
    qint32 oldType = 0;
    QString oldAvg;      // the Avg the page showed
    QString storedT05ID; // the [Devices] second field as stored (kept)
    QString errors;      // "" for none
    bool databaseEntry = true; // the code had a [Database] entry
    qint32 key = 0;      // the row's number in the page's field names ("Database<key>")
    // As edited.
    QString newName;
    QString newTypeName; // a type name, "Delete Sensor", or "" (keeps oldType)
    QString newCode;
    QString newField;    // as typed
    QString newCalc;
    QString newAvg;
    QString newReverse;    // "1" ticked, "" not
    QString newResolution; // "1" ticked, "" not
};

// The label a refusal names a row by: its sensor key, else its code, else
// "new row".
QString SensorMapRowLabel(const SensorMapEdit &row);

// Checks the rows and builds every entry, without a side effect; "" when
// the map may be saved, else the refusal line (not logged).
QString CheckSensorMap(PluginContext &ctx, const QList<SensorMapEdit> &rows);

// Checks and saves; returns "" when saved, else the refusal line (already
// logged, and kept for the page with the refused fields by their names on
// the page: setuppagesstate.h). The caller shows it.
QString SaveSensorMap(PluginContext &ctx, const QList<SensorMapEdit> &rows);

// The [Group] "Default" entry after a map save. A stored entry keeps its
// head (aggregate, graph) and every entry of its own, in order, but those
// of codes the save took out of the map (in `before`, not in `after`);
// codes new to the map are added as `"code"` and `newEntryTail`. Without a
// stored entry: `"aggregate","graph"` and every code of `after`. Codes
// compare in any letter case.
QString DefaultGroupAfterSave(const QString &stored, const QString &aggregate, const QString &graph,
                              const QStringList &before, const QStringList &after, const QString &newEntryTail);

// The database field as the map stores it: blanks removed, "s" in front
// when the first character is not a letter A to Z in any case.
QString SensorMapField(const QString &typed);
