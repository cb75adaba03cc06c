#pragma once
// Where a numbered serial port lives on this machine. The boards' settings
// name ports by number as the original Windows ports were named (3 for COM3);
// Config/serial.ini maps each to a device path, one key per port in section
// [Ports]:
//
//   [Ports]
//   COM3=/dev/ttyUSB0
//   COM4=/dev/serial/by-id/usb-FTDI_FT232R-if00-port0
//
// A port without an entry is /dev/ttyS<n-1> (COM1 is /dev/ttyS0). Entries
// must be absolute paths; a broken entry is reported and its port refused
// rather than quietly sent to the default device.

#include <QHash>
#include <QString>
#include <QStringList>

namespace serialport {

struct PortNames
{
    QHash<int, QString> paths;      // port number -> device path
    QHash<int, QString> brokenPorts; // port number -> why its entry was refused
    QStringList errors;             // every problem, for the log

    // The device path of port `number` (1 for COM1). Throws
    // platform::SerialError for a number below 1 or a refused entry.
    QString devicePath(int number) const;
};

// Parses the text of serial.ini.
PortNames parsePortNames(const QString &text);

// Reads configDir/serial.ini; a missing file gives the defaults only.
PortNames loadPortNames(const QString &configDir);

} // namespace serialport
