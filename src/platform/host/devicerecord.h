#pragma once
// One device of the host as it is kept and persisted. Member names follow
// the device record the plug-in knows (hc, DC, Name, ...), so the file
// Config/devices.json reads like the records themselves.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace host {

struct DeviceRecord
{
    int ref = 0;
    QString hc;
    QString DC;
    QString Name;
    QString Location;
    QString Interface;
    QString dev_type_string;
    qint32 misc = 0;
    qint32 iotype = 0;
    QString iomisc;
    QString Values;
    QString string;
    qint32 value = 0;
    int status = 0;
    QDateTime lastchange;

    QString code() const { return hc + DC; }
};

// devices.json: a JSON array with one object per device; lastchange is ISO
// 8601 local time ("2024-03-01T14:05:09"), absent when never set.
QByteArray devicesToJson(const std::vector<std::shared_ptr<DeviceRecord>> &devices);

struct DeviceFileContent
{
    std::vector<std::shared_ptr<DeviceRecord>> devices; // the sound entries
    QStringList problems; // one text per damaged entry or member; empty when sound
};

// Reads what is sound of a devices.json text. An entry without a usable,
// unique ref is skipped; a member of the wrong type falls back to its
// default. Every such case is a problem.
DeviceFileContent devicesFromJson(const QByteArray &json);

} // namespace host
