#pragma once
// One serial port as the plug-in drives it: opened by device path with the
// boards' settings text, no flow control; written at once; read as whatever
// has arrived so far; DTR raised or dropped by hand. Received characters are
// announced through the receive handler on the event loop (one call per
// batch the driver delivers), never from another thread.
//
// Failures are platform::SerialError: a port that cannot be opened, a write
// or DTR change on a closed port, a write the driver refuses.
//
// A device that fails while open (an unplugged USB adapter, a hung-up
// terminal, an end of file, a read or write error) is closed at once and the
// loss handler is told why. The driver itself would keep its read notifier on
// a hung-up descriptor, which then reports readable forever: the event loop
// would spin on poll and read until the process ends. Reopening is the
// caller's business.

#include "portsettings.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <functional>

namespace serialport {

class SerialPort : public QObject
{
    Q_OBJECT
public:
    explicit SerialPort(QObject *parent = nullptr);
    ~SerialPort() override;

    // Opens devicePath with the settings. Opening a port that is already open
    // changes nothing (a changed text applies after a close). DTR is left as
    // the driver sets it on opening.
    void open(const QString &devicePath, const PortSettings &settings);
    bool isOpen() const;
    // Closing a closed port is not an error.
    void close();
    QString devicePath() const { return m_path; }
    // The driver's text of the last failure (why an open failed).
    QString lastError() const { return m_port.errorString(); }
    PortSettings settings() const { return m_settings; }

    // Hands the bytes to the driver and pushes them out without waiting for
    // the far end.
    void write(const QByteArray &bytes);
    // Everything received and not read yet (empty when nothing or closed).
    QByteArray readAll();

    // A device without modem control lines (a pseudo-terminal, a network
    // bridge) cannot carry DTR: the request is kept as the port's DTR state
    // and is not an error; any other refusal throws.
    void setDataTerminalReady(bool raised);
    bool isDataTerminalReady();

    // Called on the event loop when characters arrived.
    void setReceiveHandler(std::function<void()> handler) { m_onReceive = std::move(handler); }
    // Called on the event loop, once, after the open port failed and was
    // closed; `why` is short ("hung up", or the driver's text).
    void setLossHandler(std::function<void(const QString &why)> handler) { m_onLoss = std::move(handler); }

private:
    [[noreturn]] void fail(const QString &what) const;
    void requireOpen(const char *action) const;
    void driverError(QSerialPort::SerialPortError error);
    QString lossReason() const;
    void closeLost(const QString &why);

    QSerialPort m_port;
    QString m_path;
    PortSettings m_settings;
    bool m_dtrRequested = false;
    bool m_noModemLines = false;
    std::function<void()> m_onReceive;
    std::function<void(const QString &)> m_onLoss;
    bool m_losing = false; // a loss is reported and the close is queued
};

} // namespace serialport
