#pragma once
// The serial boards (Temp05/08, Quasar 3145, CK1610) and the data monitor
// window as the rest of the plug-in calls them.
//
// The factory makeSerialServices() is defined in serialservices.cpp. The
// members after the first block have defaults (do nothing, return empty) so
// that small fakes need not spell them out.

#include "platform/errors.h"

#include <QString>
#include <memory>

struct PluginContext;

class SerialServices
{
public:
    virtual ~SerialServices() = default;

    // Open a board's port (at most two attempts per call); true when open.
    // The argument is the COM port number as text. A device that is not
    // there is logged once and tried again by the boards until it appears;
    // a call meanwhile makes one quiet attempt.
    virtual bool InitCommPort(const QString &port) = 0;
    virtual bool InitQuasarPort(const QString &port) = 0;
    virtual bool InitCK1610Port(const QString &port) = 0;
    // Close the Temp05/08 port; errors are ignored.
    virtual void CloseCommPort(const QString &port) = 0;

    // Queue a command for the Temp05/08 board (nothing while its port is closed).
    virtual void TemperatureSend(const QString &text) = 0;
    // Send the next queued command when the board is not busy.
    virtual void DoSendQueue() = 0;
    // A relay command to the CK1610 or, behind the Temp05, the Relay05.
    virtual void SendRelayCommand(const QString &text) = 0;
    // Write the text and a carriage return to the CK1610 port at once.
    virtual void CK1610Send(const QString &text) = 0;
    // Register the four Quasar 3145 sensors (nothing before the database check).
    virtual void RecordQuasarInfo() = 0;

    // The data monitor window EchoWindow: loaded hidden by the start-up,
    // shown from the host menu (EchoOn on), unloaded at shutdown (EchoOn off).
    virtual void loadEchoWindow() = 0;
    virtual void showEchoWindow(bool modal) = 0;
    virtual void unloadEchoWindow() = 0;
    // Its traffic text box and its "Freeze Data Window" check box; callers
    // append their lines and leave the text alone while Freeze is ticked.
    virtual QString CommData() const = 0;
    virtual void setCommData(const QString &text) = 0;
    virtual bool Freeze() const = 0;
    // Size the window's text boxes and scroll them to their last line.
    virtual void ScrollEchoWindows() = 0;
    // The window is shown and echoes traffic (EchoOn).
    virtual bool echoOn() const = 0;

    // The boards' part of the periodic row (database/periodicrow.cpp): once
    // sensor discovery has ended the Temp05/08 quiet time between commands
    // shortens to 250 ms; after the row the board's sensor list (DIS) is
    // asked for once per run of the plug-in, when the board reported modules.
    virtual void shortenTemp05QuietTime() = 0;
    virtual void askForSensorListOnce() = 0;

    // --- Ports, commands and window members with defaults ----------------
    // Called by every settings load before it opens the board ports again.
    // The boards keep no count of failed opens between loads (each Init*Port
    // makes its two attempts afresh), so there is nothing to reset here.
    virtual void resetPortOpenFailures() {}
    // Close the Quasar 3145 / CK1610 port; errors are ignored.
    virtual void CloseQuasarPort(const QString &) {}
    virtual void CloseCK1610Port(const QString &) {}
    // Raise or drop DTR on the Quasar 3145 port (the board samples while it
    // is raised). Throws platform::SerialError when the port is closed.
    virtual void setQuasarDTR(bool) {}
    // Discrete output on / off behind the Temp05/08: the board sensor index
    // as two digits.
    virtual void SendONACommand(const QString &) {}
    virtual void SendOFACommand(const QString &) {}
    // 0 or 2: the seconds the next Temp05/08 command should wait.
    virtual qint16 Temp05BusySeconds() { return 0; }
    // A line of a board's open reading cycle came (the board's number in
    // sensors/readings.h: the Temp05/08 or the Quasar 3145): the cycle ends
    // (serial/temp05common.h, sensors/readings.h) when no further line
    // comes for a while.
    virtual void awaitCycleEnd(int) {}
    // The monitor's status box (receive event codes); same rules as CommData.
    virtual QString CommStatus() const { return QString(); }
    virtual void setCommStatus(const QString &) {}
    // Runs the window's load routine again (its command list follows the
    // board's firmware flags), loading the window first when needed.
    virtual void reloadEchoWindow() {}
    // Hides the window (it stays loaded); EchoOn is the caller's business.
    virtual void hideEchoWindow() {}
    // The window's command label, send box and CrLf box, for callers that
    // prepare a command for the user.
    virtual void setEchoCommandStep(const QString &) {}
    virtual void setEchoSendString(const QString &) {}
    virtual void setEchoCrLf(bool) {}
};

std::unique_ptr<SerialServices> makeSerialServices(PluginContext &ctx);
