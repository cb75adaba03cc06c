#pragma once
// The setup sensor table: every mapped sensor and device of the sensor map
// as one record, built from the texts of [Devices], [Database] and [Cals],
// the running sensor table and a device look-up; and the rules that turn
// records into the three row classes (analog, user, discrete).
//
// Pure: no host, no widgets. The window's row load calls it and fills the
// rows from the records.

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

struct SensorTable;

struct SensorRecord
{
    QString DeviceID;   // padded device code
    QString T05ID;       // as shown: the port for the adapter tag, "" for a board channel
    QString StoredT05ID; // as the [Devices] entry holds it, written back by a save
    int SensorType = 0;
    QString SensorID;   // upper case
    QString SensorName; // "Location Name", empty without host device
    QString Database;
    QString Bias;
    QString Errors;
    int Resolution = 0;
};

struct RecordsetInputs
{
    QString devices;  // GetIniSection texts
    QString database;
    QString cals;
    const SensorTable *sensors = nullptr;
    // "Location Name" of the host device with that code; nothing when the
    // host has none.
    std::function<std::optional<QString>(const QString &code)> deviceName;
    // The [Database] value of a device code (quotes as stored).
    std::function<QString(const QString &code)> databaseValue;
};

struct SensorRecordset
{
    QList<SensorRecord> records;
    std::array<qint16, 35> typeCount{};
    QStringList logLines; // source "Vorlanta"
};

SensorRecordset SetupSensorRecordset(const RecordsetInputs &in);

// R5 -> R05, apostrophe -> "--1", grave accent -> "--2", upper case.
QString PaddedCode(const QString &code);
// The reverse, for display.
QString ShownCode(const QString &padded);

enum class RowClass { Analog, User, Discrete, None };
RowClass ClassOfType(int type);

inline constexpr int kAnalogRows = 49;   // 0..48
inline constexpr int kFirstDiscrete = 49; // 49..84
inline constexpr int kFirstUser = 85;     // 85..97
inline constexpr int kRows = 98;

// The records of a class in the order their rows show them.
QList<SensorRecord> ClassRecords(const QList<SensorRecord> &records, RowClass rowClass);

// The analog function list: item -> type (SensorTypeIndex) and back.
int AnalogItemType(int item);  // -1 for no item
int AnalogTypeItem(int type);
// The user function list: type 20 is item 1, 15..18 items 2..5.
int UserItemType(int item);    // items below 2 give 20
int UserTypeItem(int type);
