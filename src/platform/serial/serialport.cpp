#include "serialport.h"

#include "platform/errors.h"

#include <QTimer>
#include <poll.h>

namespace serialport {

SerialPort::SerialPort(QObject *parent) : QObject(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        if (m_onReceive)
            m_onReceive();
    });
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPort::driverError);
}

// Only failures of the device itself end the port: the error state being
// cleared (NoError), a modem line the device lacks, and the failures of our
// own calls (open, DTR: thrown by them) are not losses.
void SerialPort::driverError(QSerialPort::SerialPortError error)
{
    const bool deviceFailed = error == QSerialPort::ReadError || error == QSerialPort::WriteError
                              || error == QSerialPort::ResourceError || error == QSerialPort::UnknownError;
    if (!deviceFailed || !m_port.isOpen() || m_losing)
        return;
    m_losing = true;
    // The driver is still inside its notifier: the close waits for the event
    // loop, and the errors it reports until then are the same loss.
    QTimer::singleShot(0, this, [this, why = lossReason()] { closeLost(why); });
}

// A hung-up terminal or a pulled adapter reads as an end of file, and the
// driver then reports a read error with whatever errno was left over; the
// descriptor itself tells the truth.
QString SerialPort::lossReason() const
{
    pollfd p{int(m_port.handle()), POLLIN, 0};
    if (p.fd >= 0 && ::poll(&p, 1, 0) > 0) {
        if (p.revents & POLLHUP)
            return QStringLiteral("hung up");
        if (p.revents & POLLERR)
            return QStringLiteral("device error");
    }
    return m_port.errorString();
}

void SerialPort::closeLost(const QString &why)
{
    if (!m_losing)
        return; // closed or reopened by the caller meanwhile
    m_losing = false;
    m_port.close();
    if (m_onLoss)
        m_onLoss(why);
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
    m_losing = false;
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
    m_losing = false;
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
