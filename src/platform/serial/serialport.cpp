#include "serialport.h"

#include "platform/errors.h"

namespace serialport {

SerialPort::SerialPort(QObject *parent) : QObject(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        if (m_onReceive)
            m_onReceive();
    });
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // NoError is emitted when the error state is cleared; failures of
        // our own calls (open, DTR) are thrown by them instead.
        if (error == QSerialPort::NoError || error == QSerialPort::UnsupportedOperationError || !m_port.isOpen())
            return;
        if (m_onError)
            m_onError(m_port.errorString());
    });
}

SerialPort::~SerialPort()
{
    if (m_port.isOpen())
        m_port.close();
}

void SerialPort::fail(const QString &what) const
{
    throw platform::SerialError(QStringLiteral("%1 %2: %3").arg(what, m_port.portName(), m_port.errorString()));
}

void SerialPort::requireOpen(const char *action) const
{
    if (!m_port.isOpen())
        throw platform::SerialError(QStringLiteral("Cannot %1: port %2 is not open")
                                        .arg(QLatin1String(action), m_port.portName()));
}

void SerialPort::open(const QString &devicePath, const PortSettings &settings)
{
    if (m_port.isOpen())
        return;
    m_port.setPortName(devicePath);
    if (!m_port.open(QIODevice::ReadWrite))
        fail(QStringLiteral("Cannot open"));
    const bool configured = m_port.setBaudRate(settings.baudRate) && m_port.setParity(settings.parity)
                            && m_port.setDataBits(settings.dataBits) && m_port.setStopBits(settings.stopBits)
                            && m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        const QString why = m_port.errorString();
        m_port.close();
        throw platform::SerialError(QStringLiteral("Cannot configure %1: %2").arg(devicePath, why));
    }
    m_path = devicePath;
    m_settings = settings;
    m_noModemLines = false;
}

bool SerialPort::isOpen() const
{
    return m_port.isOpen();
}

void SerialPort::close()
{
    if (m_port.isOpen())
        m_port.close();
}

void SerialPort::write(const QByteArray &bytes)
{
    requireOpen("write");
    if (m_port.write(bytes) != bytes.size())
        fail(QStringLiteral("Cannot write to"));
    m_port.flush();
}

QByteArray SerialPort::readAll()
{
    return m_port.isOpen() ? m_port.readAll() : QByteArray();
}

void SerialPort::setDataTerminalReady(bool raised)
{
    requireOpen("set DTR");
    m_dtrRequested = raised;
    if (m_noModemLines)
        return;
    if (m_port.setDataTerminalReady(raised))
        return;
    if (m_port.error() != QSerialPort::UnsupportedOperationError)
        fail(QStringLiteral("Cannot set DTR on"));
    m_port.clearError();
    m_noModemLines = true;
}

bool SerialPort::isDataTerminalReady()
{
    if (!m_port.isOpen())
        return false;
    return m_noModemLines ? m_dtrRequested : m_port.isDataTerminalReady();
}

} // namespace serialport
