#pragma once
// A plug-in context on a fake host with every settings hook recorded, for
// the settings-load tests.

#include "core/plugincontext.h"
#include "settings/initinivariables.h"
#include "support/fakehost.h"
#include "support/qtprinters.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <map>

class SettingsLoadTest : public ::testing::Test
{
protected:
    SettingsLoadTest();

    // [Temperature] of the product INI.
    void setTemp(const QString &key, const QString &value);
    void load();

    // Hook calls of the last load, e.g. "ControlTimer 30000".
    QStringList calls;
    // Host log lines of the last load with the source "Vorlanta".
    QStringList errors() const;
    int failures() const; // lines of the load's own handler

    FakeHost host{QStringLiteral("/opt/vorlanta")};
    PluginContext ctx;
    // Open flags of the board ports as the serial side keeps them.
    std::map<SettingsHooks::Board, bool> portOpen;
    host::HostEventSink *sink = reinterpret_cast<host::HostEventSink *>(0x1);

private:
    size_t m_logStart = 0;
};
