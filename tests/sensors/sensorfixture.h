#pragma once
// A plug-in context on a fake host with a frozen clock, for the sensor tests.
// The host records the order of the device writes.

#include "core/plugincontext.h"
#include "support/fakehost.h"

#include <gtest/gtest.h>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

class RecordingHost : public FakeHost
{
public:
    QStringList calls; // "SetDeviceValue R5 2150", "SetDeviceString R5 ...", ...

    void SetDeviceValue(const QString &code, qint32 value) override
    {
        calls << QStringLiteral("SetDeviceValue %1 %2").arg(code).arg(value);
        FakeHost::SetDeviceValue(code, value);
    }
    void SetDeviceString(const QString &code, const QString &text) override
    {
        calls << QStringLiteral("SetDeviceString %1").arg(code);
        FakeHost::SetDeviceString(code, text);
    }
    void SetDeviceLastChange(const QString &code, const QDateTime &when) override
    {
        calls << QStringLiteral("SetDeviceLastChange %1").arg(code);
        FakeHost::SetDeviceLastChange(code, when);
    }
    void setdevicestatus(const QString &code, int status) override
    {
        calls << QStringLiteral("setdevicestatus %1 %2").arg(code).arg(status);
        FakeHost::setdevicestatus(code, status);
    }
};

class SensorFixture : public ::testing::Test
{
protected:
    SensorFixture()
    {
        ctx.hs = &host;
        ctx.HostCallback = &host;
        ctx.now = [this] { return clock; };
    }

    // Log lines of the host that contain the text.
    int logCount(const QString &text) const
    {
        int n = 0;
        for (const auto &l : host.log)
            n += l.text.contains(text) ? 1 : 0;
        return n;
    }

    RecordingHost host;
    PluginContext ctx;
    QDateTime clock{QDate(2026, 3, 14), QTime(12, 0, 0)};
};
