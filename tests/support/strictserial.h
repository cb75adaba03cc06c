#pragma once
// A serial-services fake that fails the test on every call it is not told to
// expect: test fakes derive from it and override only what their test uses.

#include "core/services/serialservices.h"

#include <QString>
#include <gtest/gtest.h>

class StrictSerial : public SerialServices
{
public:
    bool InitCommPort(const QString &) override { return unexpected("InitCommPort"); }
    bool InitQuasarPort(const QString &) override { return unexpected("InitQuasarPort"); }
    bool InitCK1610Port(const QString &) override { return unexpected("InitCK1610Port"); }
    void CloseCommPort(const QString &) override { unexpected("CloseCommPort"); }
    void TemperatureSend(const QString &) override { unexpected("TemperatureSend"); }
    void DoSendQueue() override { unexpected("DoSendQueue"); }
    void SendRelayCommand(const QString &) override { unexpected("SendRelayCommand"); }
    void CK1610Send(const QString &) override { unexpected("CK1610Send"); }
    void RecordQuasarInfo() override { unexpected("RecordQuasarInfo"); }
    void loadEchoWindow() override { unexpected("loadEchoWindow"); }
    void showEchoWindow(bool) override { unexpected("showEchoWindow"); }
    void unloadEchoWindow() override { unexpected("unloadEchoWindow"); }
    QString CommData() const override { return unexpected("CommData"), QString(); }
    void setCommData(const QString &) override { unexpected("setCommData"); }
    bool Freeze() const override { return unexpected("Freeze"); }
    void ScrollEchoWindows() override { unexpected("ScrollEchoWindows"); }
    bool echoOn() const override { return unexpected("echoOn"); }
    void shortenTemp05QuietTime() override { unexpected("shortenTemp05QuietTime"); }
    void askForSensorListOnce() override { unexpected("askForSensorListOnce"); }

protected:
    static bool unexpected(const char *what)
    {
        ADD_FAILURE() << "unexpected " << what;
        return false;
    }
};

// A strict fake with the data monitor's text kept in memory.
class MonitorSerial : public StrictSerial
{
public:
    QString text;
    bool frozen = false;
    bool echoing = false; // the window is shown (EchoOn)
    int scrolls = 0;

    QString CommData() const override { return text; }
    void setCommData(const QString &t) override { text = t; }
    bool Freeze() const override { return frozen; }
    void ScrollEchoWindows() override { ++scrolls; }
    bool echoOn() const override { return echoing; }
};
