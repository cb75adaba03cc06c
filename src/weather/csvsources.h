#pragma once
// Delimited-file sources: other programs (a station logger, a script) hand
// readings to the plug-in by writing a text file per source slot (0..2).
//
// Each slot's column definition (CSVFormat) is one line: its first character
// is the delimiter, then groups of four entries per data column:
// VirtualDevice, DatabaseField, SensorType, EnableDisplay (the multiplier).
// ";B1;Temp1;0;1;B2;Wind;1;1" maps field 0 to device B1 (type 0) and field 1
// to device B2 (type 1). A group with an invalid device code ("1B", "B", "")
// is skipped but still holds its field position.
//
// Parsing is kept apart from the host: parseCSVDefinition, lastCSVRecord
// and CompassSector are pure and are what the tests pin down; DoCSVMap,
// MapCSVFiles and GetCSVData only add settings, files and device writes.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct PluginContext;

// One group of a column definition.
struct CSVColumnDef
{
    QString device;             // "" for a skipped column
    QString databaseField;
    QString typeEntry;          // the raw SensorType entry
    QString displayEntry;       // the raw EnableDisplay entry
    std::optional<qint16> type; // set when typeEntry is a number: clamped 0..34
    float multiplier = 1.0f;    // EnableDisplay as a number, 0 or no number gives 1
};

struct CSVDefinition
{
    QString delimiter;          // "" for an empty definition
    QList<CSVColumnDef> columns;
};

// A device code as a column may name: at least two characters, a first one
// that is not a digit, and a number after it ("B1", "R12").
bool IsValidCSVDevice(const QString &code);

// Splits a definition into its complete groups of four (entries after the
// last complete group are ignored). Pure; never throws.
CSVDefinition parseCSVDefinition(const QString &definition);

// The last line of `content` that splits into at least `columns` fields at
// `delimiter` (lines end in CR LF, CR or LF). Empty when none counts.
std::optional<QStringList> lastCSVRecord(const QString &content, const QString &delimiter, int columns);

// Compass sector 0..15 of a bearing in degrees, halves to even
// (11.25 -> 0 "N", 33.75 -> 2 "NE", 350 -> 0 "N", -20 -> 15 "NNW").
int CompassSector(double degrees);

// The definition a setting names or holds: the content of the file of that
// name in the CSV folder (CSVFolder), line breaks removed, when it exists;
// else the text itself. A file elsewhere is never read. "" after a logged
// failure.
QString GetCSVDefinition(PluginContext &ctx, const QString &text);

// Rebuilds the column map of slot 0..2 from its CSVFormat setting.
void DoCSVMap(PluginContext &ctx, int slot);

// Creates the missing host devices and [Database] entries of one definition
// (the raw setting text: a definition or a file name). Existing devices and
// entries are never changed.
void MapCSVFiles(PluginContext &ctx, const QString &settingText);

// The folder of the delimited data files: <app>/Data/CSV.
QString CSVFolder(PluginContext &ctx);

// Reads the slot's data file into its devices, then deletes the file unless
// the slot keeps it. Only a file inside CSVFolder is read (a relative name
// lies there); any other name is logged and left alone.
void GetCSVData(PluginContext &ctx, int slot);
