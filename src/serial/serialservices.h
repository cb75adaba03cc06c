#pragma once
// The serial boards (Temp05/08, Quasar 3145, CK1610) and the data monitor
// window as the rest of the plug-in calls them.
//
// The factory makeSerialServices() is defined in serialservices_standin.cpp
// (a stand-in that logs and returns defaults) until the serial subsystem is
// built; its builder then deletes that file and defines the factory next to
// the real implementation.

#include <QString>
#include <memory>

struct PluginContext;

class SerialServices
{
public:
    virtual ~SerialServices() = default;

    // Open a board's port (at most two attempts per call); true when open.
    // The argument is the COM port number as text.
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
    // Prefills the window's command area: the prompt label Temp05CommandStep,
    // the command box SendString and the "CrLf" box EchoCrLf. The board
    // parsers use it to offer the command that makes the board show its
    // sensors' serial numbers.
    virtual void setEchoCommand(const QString &step, const QString &command, bool crLf)
    {
        Q_UNUSED(step) Q_UNUSED(command) Q_UNUSED(crLf)
    }
    // Rebuilds the window's command lists (the board turned out a Temp08).
    virtual void reloadEchoCommands() {}
};

std::unique_ptr<SerialServices> makeSerialServices(PluginContext &ctx);
