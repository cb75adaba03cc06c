#pragma once
// A plug-in context on a fake host, with fake serial and weather services
// and the plug-in and bus services recorded, for the settings-load tests.
// The fakes fail the test on any call the load has no business making.

#include "core/plugincontext.h"
#include "core/services/onewireservices.h"
#include "core/services/pluginservices.h"
#include "support/strictserial.h"
#include "core/services/serialservices.h"
#include "settings/initinivariables.h"
#include "support/fakehost.h"
#include "support/qtprint.h"
#include "core/services/weatherservices.h"

#include <QStringList>
#include <gtest/gtest.h>

// Board ports open at the first try; every call is noted in `calls`.
class FakeBoards : public StrictSerial
{
public:
    explicit FakeBoards(QStringList &calls) : m_calls(calls) {}
    bool InitCommPort(const QString &port) override { return open("Temp05", port); }
    bool InitQuasarPort(const QString &port) override { return open("Quasar", port); }
    bool InitCK1610Port(const QString &port) override { return open("CK1610", port); }
    void RecordQuasarInfo() override { m_calls << QStringLiteral("RecordQuasarInfo"); }
    void resetPortOpenFailures() override { m_calls << QStringLiteral("resetPortOpenFailures"); }

private:
    bool open(const char *board, const QString &port)
    {
        m_calls << QStringLiteral("open %1 %2").arg(QLatin1String(board), port);
        return true;
    }
    QStringList &m_calls;
};

class FakeWeather : public WeatherServices
{
public:
    explicit FakeWeather(QStringList &calls) : m_calls(calls) {}
    void DoCSVMap(int slot) override { m_calls << QStringLiteral("DoCSVMap %1").arg(slot); }
    void MapCSVFiles(const QString &d) override { m_calls << QStringLiteral("MapCSVFiles ") + d; }
    void GetWeather() override { ADD_FAILURE() << "unexpected GetWeather"; }
    void GetCSVData(int) override { ADD_FAILURE() << "unexpected GetCSVData"; }
    QString PositionlessWeatherData() override { return ADD_FAILURE() << "unexpected", QString(); }
    QString CompleteWeatherReport(const QString &, const QString &) override
    {
        return ADD_FAILURE() << "unexpected", QString();
    }
    void AverageSiteData() override { ADD_FAILURE() << "unexpected AverageSiteData"; }
    void UploadWU() override { ADD_FAILURE() << "unexpected UploadWU"; }

private:
    QStringList &m_calls;
};

// The plug-in's priority, debug file, folders, timers and event receiver;
// every call is noted in `calls`. The debug file records its flags as the
// real one does.
class RecordingPlugin : public PluginServices
{
public:
    RecordingPlugin(QStringList &calls, PluginContext &ctx, host::HostEventSink *&sink)
        : m_calls(calls), m_ctx(ctx), m_sink(sink)
    {
    }
    void SetProcessPriority(qint32 c) override { m_calls << QStringLiteral("Priority %1").arg(c); }
    void OpenDebugLogFile() override
    {
        m_calls << QStringLiteral("OpenDebugLogFile");
        m_ctx.core.DebugLogOpen = m_ctx.settings.DebugLog || m_ctx.settings.DebugLog2;
    }
    void CreateFolders(const QString &p) override { m_calls << QStringLiteral("CreateFolders ") + p; }
    void setControlTimerInterval(int ms) override { m_calls << QStringLiteral("ControlTimer %1").arg(ms); }
    void setCK1610Timer(int ms, bool on) override { m_calls << QStringLiteral("CK1610Timer %1 %2").arg(ms).arg(on); }
    void setSwitchPollTimer(int ms, bool on) override { m_calls << QStringLiteral("Timer3 %1 %2").arg(ms).arg(on); }
    host::HostEventSink *eventSink() override { return m_sink; }

private:
    QStringList &m_calls;
    PluginContext &m_ctx;
    host::HostEventSink *&m_sink;
};

// The 1-Wire bus; every call is noted in `calls`.
class RecordingBus : public OneWireServices
{
public:
    explicit RecordingBus(QStringList &calls) : m_calls(calls) {}
    void RenewOneWireProvider() override { m_calls << QStringLiteral("createOneWireProvider"); }
    void GetDS9097Data(const QString &port) override { m_calls << QStringLiteral("GetDS9097Data ") + port; }
    void DS2405Output(const QString &dc, bool v, int r) override
    {
        m_calls << QStringLiteral("DS2405Output %1 %2 %3").arg(dc).arg(v).arg(r);
    }
    void SetDS2408SwitchMask() override { m_calls << QStringLiteral("SetDS2408SwitchMask"); }
    void PollDS9097Switches() override { m_calls << QStringLiteral("PollDS9097Switches"); }
    // No adapter is held: counted apart from `calls`.
    void ReleaseHeldAdapter() override { ++releases; }
    int releases = 0;

private:
    QStringList &m_calls;
};

class SettingsLoadTest : public ::testing::Test
{
protected:
    SettingsLoadTest();

    // [Temperature] of the product INI.
    void setTemp(const QString &key, const QString &value);
    void load();

    // Service calls of the last load, e.g. "ControlTimer 30000".
    QStringList calls;
    // Host log lines of the last load with the source "Vorlanta".
    QStringList errors() const;
    int failures() const; // lines of the load's own handler

    FakeHost host{QStringLiteral("/opt/vorlanta")};
    FakeBoards boards{calls};
    FakeWeather weather{calls};
    PluginContext ctx;
    host::HostEventSink *sink = reinterpret_cast<host::HostEventSink *>(0x1);
    RecordingPlugin plugin{calls, ctx, sink};
    RecordingBus bus{calls};

private:
    size_t m_logStart = 0;
};
