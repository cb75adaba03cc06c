#pragma once
// One serial port as the plug-in drives it: opened by device path with the
// boards' settings text, no flow control; written at once; read as whatever
// has arrived so far; DTR raised or dropped by hand. Received characters are
// announced through the receive handler on the event loop (one call per
// batch the driver delivers), never from another thread.
//
// Failures are platform::SerialError: a port that cannot be opened, a write
// or DTR change on a closed port, a write the driver refuses.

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
    // Called on the event loop when the driver reports an error on an open
    // port (the description is the driver's text).
    void setErrorHandler(std::function<void(const QString &description)> handler)
    {
        m_onError = std::move(handler);
    }

private:
    [[noreturn]] void fail(const QString &what) const;
    void requireOpen(const char *action) const;

    QSerialPort m_port;
    QString m_path;
    PortSettings m_settings;
    bool m_dtrRequested = false;
    bool m_noModemLines = false;
    std::function<void()> m_onReceive;
    std::function<void(const QString &)> m_onError;
};

} // namespace serialport
