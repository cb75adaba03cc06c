#pragma once
// The three sensor-map sections of the product INI and their text formats.
//
// [Devices]  key: sensor key; value: "DeviceCode,T05ID,Calc[;Avg],Errors,Resolution"
//            or "deleted" for an entry the user removed.
// [Database] key: device code; value: "DatabaseField,SensorType,EnableDisplay".
// [Cals]     key: device code; value: "Calc[;Avg]".
//
// Writers enclose every value in double quotes; readers remove every double
// quote. A device code used as a key has every "[" written as "\[", because
// a line starting with "[" would read as a section header.
//
// Every writer of these sections goes through the save functions here, so
// the format lives in one place.

#include <QList>
#include <QString>

struct PluginContext;

namespace host { class HsApplication; }

namespace sensormap {

inline constexpr const char *DevicesSection = "Devices";
inline constexpr const char *DatabaseSection = "Database";
inline constexpr const char *CalsSection = "Cals";

struct IniItem
{
    QString key;
    QString value;
};

// The items of a section as GetIniSection returns it (entries joined by the
// character of code 0): the key is the text before the first "=", the value
// the text up to a second "=". Items without "=" are left out.
QList<IniItem> splitSection(const QString &sectionText);

QString escapeKey(const QString &deviceCode);   // "[" -> "\["
QString unescapeKey(const QString &text);       // "\[" -> "["

struct DevicesEntry
{
    QString DeviceCode;          // upper case
    QString T05ID = QStringLiteral("0");
    QString Calc = QStringLiteral("0");
    QString Avg;
    qint32 Errors = 0;
    qint16 Resolution = 0;
};

// Fields of a [Devices] value (quotes already removed), with the defaults of
// missing fields; Errors and Resolution are 0 when not whole numbers.
DevicesEntry parseDevicesValue(const QString &value);
// The value as writers store it: within double quotes, Calc and Avg joined
// by ";" only when there is an Avg.
QString formatDevicesValue(const DevicesEntry &entry);

// Saves a [Devices] entry. An entry without device code is not written: it
// would hide the sensor for good, whereas without an entry the sensor is
// registered again the next time it answers. Returns whether it was written.
bool saveDevicesEntry(host::HsApplication &hs, const QString &sensorKey, const DevicesEntry &entry);

// Saves the [Devices] entry of a sensor the service registers (found on the
// bus or named by a board) and notes its count and tag as the ones the
// service wrote, as the settings load notes those it reads: a later load
// (after a setup save that wrote the entry back as it stood) keeps the
// sensor's running count. Returns whether it was written.
bool saveRegisteredEntry(PluginContext &ctx, const QString &sensorKey, const DevicesEntry &entry);

// Saves a [Database] entry under the escaped device code.
void saveDatabaseEntry(host::HsApplication &hs, const QString &deviceCode, const QString &databaseField,
                       int sensorType, const QString &enableDisplay = QStringLiteral("1"));

// The [Database] value of a device (quotes removed, "\[" turned back), empty
// when it has none.
QString readDatabaseEntry(host::HsApplication &hs, const QString &deviceCode);

} // namespace sensormap
