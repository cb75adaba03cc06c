#pragma once
// A plug-in context on a fake host, with fake serial and weather services
// and every settings hook recorded, for the settings-load tests. The fakes
// fail the test on any call the load has no business making.

#include "core/plugincontext.h"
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

    // Hook and service calls of the last load, e.g. "ControlTimer 30000".
    QStringList calls;
    // Host log lines of the last load with the source "Vorlanta".
    QStringList errors() const;
    int failures() const; // lines of the load's own handler

    FakeHost host{QStringLiteral("/opt/vorlanta")};
    FakeBoards boards{calls};
    FakeWeather weather{calls};
    PluginContext ctx;
    host::HostEventSink *sink = reinterpret_cast<host::HostEventSink *>(0x1);

private:
    size_t m_logStart = 0;
};
