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
//
// Boards come and go (a USB adapter pulled and plugged back, a board powered
// later than the box): a port that fails while open, or whose device is not
// there when it is opened, is logged once and tried again with a growing
// wait (backoff.h) until it opens or is closed on purpose. While it is gone
// its open flag is False, nothing of it is polled and its commands are
// dropped; when it returns the board's start-up exchange runs again
// (portkeeping.cpp). A Temp05/08 counts as back only once it answers: a
// terminal behind its path that stays silent is given up and the path tried
// again.

#include "platform/serial/serialport.h"
#include "core/services/serialservices.h"
#include "serial/backoff.h"
#include "serial/boardreceiver.h"

#include <QDateTime>
#include <QList>
#include <QTimer>
#include <array>
#include <chrono>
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
    void awaitCycleEnd(int cycleBoard) override;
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

    // The waits between attempts to open a port that is gone (tests shorten
    // them); they apply from the next loss on.
    void setReopenWaits(Backoff::Wait first, Backoff::Wait longest);
    // How long a board is quiet before its open reading cycle ends (tests
    // shorten it); from the next line on.
    void setCycleQuietTime(std::chrono::milliseconds quiet)
    {
        m_cycleEnd.setInterval(quiet);
        m_sampleEnd.setInterval(quiet);
    }
    // How long a Temp05/08 back on its path has to answer its start-up
    // exchange before it is asked once more, and again before its terminal
    // is given up (tests shorten it); from the next return on.
    void setAnswerWait(std::chrono::milliseconds wait) { m_answerWait = wait; }
    // The board's port is gone and being tried again.
    bool portAwaited(Board board) const { return m_keep[board].retry.isActive(); }
    // The port opened again and the board has not answered yet.
    bool answerAwaited(Board board) const { return m_keep[board].unanswered; }
    // Attempts to open the board's port since it was last lost or found
    // missing (the first open included).
    int reopenAttempts(Board board) const { return m_keep[board].attempts; }

private:
    enum class Opened { Yes, BadSetting, DeviceFailed };
    // Which failures of an attempt are logged with the opener's words.
    enum class Report { All, Settings, None };

    // The port a board is to have open, kept while it is gone.
    struct PortKeeping
    {
        QString port;          // the port text ("3"); "" while none is kept
        QString path;          // its device path, for the log
        bool wasOpen = false;  // it was open once: its return is "read again"
        QString failure;       // why the device could not be opened last
        int attempts = 0;
        Backoff backoff;
        QTimer retry;          // single shot: the next attempt
        // A terminal opened on the path again may not be the board's (a
        // stale link, a reused /dev/ttyUSB0 that another program holds now):
        // the board is back once it sends a line of its own
        // (Temp05OwnLine); until then what the terminal sends is held here,
        // unread, and handed to the board's lines whole with its answer.
        QTimer answer;             // single shot: the answer is due
        bool unanswered = false;   // the answer is awaited
        QByteArray heard;          // what the terminal sent before it answered
        int asked = 0;             // start-up exchanges sent without an answer
        int pacedWaits = 0;        // answer waits added while the exchange was paced out (bounded)
        bool backDue = false;      // "read again" goes with the answer
        bool silenceLogged = false; // a silent terminal was logged in this absence
        // A port that keeps going and coming back (a loose plug) is counted
        // instead of logged line by line (portkeeping.cpp).
        QList<QDateTime> losses; // losses logged one by one in the last interval
        QDateTime countFrom;     // valid while losses are counted: the interval's start
        int lostInInterval = 0;
    };

    bool initPort(Board board, const QString &port);
    bool openPort(Board board, const QString &port, const QString &settings);
    Opened tryOpen(Board board, const QString &port, const QString &settings, Report report);
    void closePort(Board board, const QString &port);
    void opened(Board board, const QString &port);
    // portkeeping.cpp
    void keepPort(Board board, const QString &port, const QString &path);
    void forgetPort(Board board);
    void deviceMissing(Board board, const QString &port);
    void portLost(Board board, const QString &why);
    void awaitPort(Board board);
    bool retryPort(Board board);
    void portReturned(Board board);
    bool extendAnswerWait(Board board);
    void answerDue(Board board);
    bool heldUntilAnswer(Board board, QByteArray &chunk);
    void boardAnswered(Board board);
    void giveUpTerminal(Board board);
    void dropTemp05Queue();
    void startExchange(Board board);
    void startRelays();
    QString portLine(Board board, const QString &what) const;
    QStringList boardDevices(Board board) const;
    void boardCycleLost(Board board);
    bool countLoss(Board board);
    void endLossInterval(Board board);
    void createCK1610Log();
    void received(Board board);
    BoardReceiver &receiver();

    CommAndTimerForm &form() const;
    void debugLine(const QString &text);
    bool sendNextItem();
    void echoSentItem(const QString &item);
    void keepRelayCommand();

    PluginContext &m_ctx;
    std::array<std::unique_ptr<serialport::SerialPort>, 3> m_ports;
    std::array<PortKeeping, 3> m_keep;
    std::unique_ptr<BoardReceiver> m_receiver;
    std::unique_ptr<EchoView> m_window;
    QTimer m_cycleEnd;  // single shot: the Temp05/08 went quiet
    QTimer m_sampleEnd; // single shot: the Quasar 3145 went quiet
    std::chrono::milliseconds m_answerWait{15000};
    bool m_echoLoaded = false;
    QString m_commData;
    QString m_commStatus;
};
