#pragma once
// The line settings of a serial port as the boards' settings texts give them:
// baud rate, parity letter, data bits and stop bits separated by commas
// ("9600,n,8,1", "2400,E,7,1.5"). Parity letters: n(one), e(ven), o(dd),
// m(ark), s(pace), in any letter case.

#include <QSerialPort>
#include <QString>

namespace serialport {

struct PortSettings
{
    qint32 baudRate = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;

    friend bool operator==(const PortSettings &, const PortSettings &) = default;
};

// Reads a settings text. Throws platform::SerialError naming the bad part
// when the text is not four valid fields.
PortSettings parsePortSettings(const QString &text);

} // namespace serialport
