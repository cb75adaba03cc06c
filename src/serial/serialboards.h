#pragma once
// The serial boards as the plug-in drives them: the ports of the Temp05/08,
// Quasar 3145 and CK1610 boards, the Temp05/08 send queue with its pacing,
// the CK1610 and relay commands, and the data monitor window. One instance
// lives as long as the plug-in (made by makeSerialServices).
//
// The ports are opened by number ("3" for COM3); Config/serial.ini maps the
// numbers to device paths (platform/serial/portnames.h). Received chunks go
// to the board receiver (boardreceiver.h). The pacing timers Timer2 and
// Temp05SendTimer belong to the hidden timer form; its ticks call back into
// DoSendQueue.

#include "platform/serial/serialport.h"
#include "core/services/serialservices.h"
#include "serial/boardreceiver.h"

#include <array>
#include <memory>

class EchoView;
class CommAndTimerForm;
struct PluginContext;

class SerialBoards : public SerialServices
{
public:
    enum Board { Temp05 = 0, Quasar = 1, CK1610 = 2 };

    explicit SerialBoards(PluginContext &ctx);
    ~SerialBoards() override;

    // Ports.
    bool InitCommPort(const QString &port) override { return initPort(Temp05, port); }
    bool InitQuasarPort(const QString &port) override { return initPort(Quasar, port); }
    bool InitCK1610Port(const QString &port) override { return initPort(CK1610, port); }
    bool OpenCommPort(const QString &port, const QString &settings) { return openPort(Temp05, port, settings); }
    bool OpenQuasarPort(const QString &port, const QString &settings) { return openPort(Quasar, port, settings); }
    bool OpenCK1610Port(const QString &port, const QString &settings) { return openPort(CK1610, port, settings); }
    void CloseCommPort(const QString &port) override { closePort(Temp05, port); }
    void CloseQuasarPort(const QString &port) override { closePort(Quasar, port); }
    void CloseCK1610Port(const QString &port) override { closePort(CK1610, port); }
    void setQuasarDTR(bool raised) override;
    serialport::SerialPort &port(Board board) { return *m_ports[board]; }

    // Commands.
    void TemperatureSend(const QString &text) override;
    void DoSendQueue() override;
    qint16 Temp05BusySeconds() override;
    void SendRelayCommand(const QString &text) override;
    void SendONACommand(const QString &sensor) override;
    void SendOFACommand(const QString &sensor) override;
    void CK1610Send(const QString &text) override;
    void RecordQuasarInfo() override;
    void shortenTemp05QuietTime() override;
    void askForSensorListOnce() override;

    // Data monitor window.
    void loadEchoWindow() override;
    void reloadEchoWindow() override;
    void showEchoWindow(bool modal) override;
    void hideEchoWindow() override;
    void unloadEchoWindow() override;
    QString CommData() const override { return m_commData; }
    void setCommData(const QString &text) override;
    QString CommStatus() const override { return m_commStatus; }
    void setCommStatus(const QString &text) override;
    bool Freeze() const override;
    void ScrollEchoWindows() override;
    bool echoOn() const override;
    void setEchoCommandStep(const QString &text) override;
    void setEchoSendString(const QString &text) override;
    void setEchoCrLf(bool ticked) override;
    EchoView *echoWindow() const; // nullptr while not made

    // The receive side the ports feed; without one, what arrives is
    // reported as an error and dropped.
    void setReceiver(std::unique_ptr<BoardReceiver> receiver) { m_receiver = std::move(receiver); }

private:
    bool initPort(Board board, const QString &port);
    bool openPort(Board board, const QString &port, const QString &settings);
    void closePort(Board board, const QString &port);
    void createCK1610Log();
    void received(Board board);
    void portError(Board board, const QString &description);
    BoardReceiver &receiver();

    CommAndTimerForm &form() const;
    void debugLine(const QString &text);
    bool sendNextItem();
    void echoSentItem(const QString &item);
    void keepRelayCommand();

    PluginContext &m_ctx;
    std::array<std::unique_ptr<serialport::SerialPort>, 3> m_ports;
    std::unique_ptr<BoardReceiver> m_receiver;
    std::unique_ptr<EchoView> m_window;
    bool m_echoLoaded = false;
    QString m_commData;
    QString m_commStatus;
};
