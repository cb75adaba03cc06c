/*
 * Prepares the context for a settings load and turns each hook the load calls into a line of text
 * in calls. Tests set INI values, run load() and then read calls, errors() and failures(), which
 * cover the latest load only. The context and the host's INI values carry over between loads, so a
 * second load() in one test acts as a reload.
 */
#include "settingsfixture.h"

#include "support/testcontext.h"

SettingsLoadTest::SettingsLoadTest()
{
    wireContext(ctx, host).serial(&boards).weather(&weather);
    ctx.core.HostVersionNumber = 20500;
    SettingsHooks &h = ctx.settingsHooks;
    // Each hook keeps its own copy of this lambda, because the hooks run long after the
    // constructor has returned.
    auto rec = [this](const QString &text) { calls << text; };
    h.SetProcessPriority = [rec](qint32 c) { rec(QStringLiteral("Priority %1").arg(c)); };
    h.setControlTimerInterval = [rec](int ms) { rec(QStringLiteral("ControlTimer %1").arg(ms)); };
    h.setCK1610Timer = [rec](int ms, bool on) { rec(QStringLiteral("CK1610Timer %1 %2").arg(ms).arg(on)); };
    h.setSwitchPollTimer = [rec](int ms, bool on) { rec(QStringLiteral("Timer3 %1 %2").arg(ms).arg(on)); };
    h.OpenDebugLogFile = [this, rec] {
        rec(QStringLiteral("OpenDebugLogFile"));
        ctx.core.DebugLogOpen = ctx.settings.DebugLog || ctx.settings.DebugLog2;
    };
    h.CreateFolders = [rec](const QString &p) { rec(QStringLiteral("CreateFolders ") + p); };
    h.eventSink = [this] { return sink; };
    h.resetPortOpenFailures = [rec] { rec(QStringLiteral("resetPortOpenFailures")); };
    h.createOneWireProvider = [rec] { rec(QStringLiteral("createOneWireProvider")); };
    h.GetDS9097Data = [rec](const QString &port) { rec(QStringLiteral("GetDS9097Data ") + port); };
    h.DS2405Output = [rec](const QString &dc, bool v, int r) {
        rec(QStringLiteral("DS2405Output %1 %2 %3").arg(dc).arg(v).arg(r));
    };
    h.SetDS2408SwitchMask = [rec] { rec(QStringLiteral("SetDS2408SwitchMask")); };
}

void SettingsLoadTest::setTemp(const QString &key, const QString &value)
{
    host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), key, value);
}

void SettingsLoadTest::load()
{
    calls.clear();
    host.savedIni.clear();
    // Marks where this load's lines begin instead of emptying the log, so tests can still search
    // the lines of earlier loads.
    m_logStart = host.log.size();
    InitINIVariables(ctx);
}

QStringList SettingsLoadTest::errors() const
{
    QStringList lines;
    for (size_t i = m_logStart; i < host.log.size(); ++i)
        if (host.log[i].source == QLatin1String("Vorlanta"))
            lines << host.log[i].text;
    return lines;
}

int SettingsLoadTest::failures() const
{
    int n = 0;
    // Other messages, such as the one about an invalid sensor type, lack this prefix and are not
    // counted.
    for (const QString &line : errors())
        n += line.startsWith(QLatin1String("InitINIVariables sensorType=")) ? 1 : 0;
    return n;
}
