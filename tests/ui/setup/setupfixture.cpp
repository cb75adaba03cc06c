/*
 * Builds the fixture's context with settings hooks that do nothing, bar one that traces, and hands
 * each window seams tied to the fixture's own recorders. A test scripts those, calls open(), then
 * reads the trace, the host's log and its saved settings.
 */
#include "setupfixture.h"

#include "settings/initinivariables.h"
#include "support/hostlog.h"
#include "support/testcontext.h"

SetupTest::SetupTest()
{
    custom.fill(QColor(Qt::black));
    wireContext(ctx, host).database(&database).serial(&boards).weather(&weather);
    ctx.core.gHostV2 = true;
    ctx.core.HostVersionNumber = 20500;
    SettingsHooks &h = ctx.settingsHooks;
    h.SetProcessPriority = [](qint32) {};
    h.setControlTimerInterval = [](int) {};
    h.setCK1610Timer = [](int, bool) {};
    h.setSwitchPollTimer = [](int, bool) {};
    h.OpenDebugLogFile = [] {};
    h.CreateFolders = [](const QString &) {};
    h.eventSink = [] { return nullptr; };
    h.resetPortOpenFailures = [] {};
    h.createOneWireProvider = [this] { trace << QStringLiteral("createOneWireProvider"); };
    h.GetDS9097Data = [](const QString &) {};
    h.DS2405Output = [](const QString &, bool, int) {};
    h.SetDS2408SwitchMask = [] {};
}

SetupSeams SetupTest::seams()
{
    SetupSeams s;
    s.prompter = prompter;
    s.chooser = chooser;
    s.pump = [this] {
        // Counted first, so the hook sees its own turn's number; the hook is looked up each turn
        // and may be set after open().
        ++pumps;
        if (duringPump)
            duringPump();
    };
    s.renameVirtualDevice = [this](const QString &o, const QString &n, const QString &name) {
        renames << o + QStringLiteral("->") + n + QStringLiteral(" ") + name;
    };
    // Chosen here, so realRows must be set before the window opens.
    s.rows = realRows ? realRows : std::shared_ptr<SensorRows>(rows);
    return s;
}

SetupWindow &SetupTest::open()
{
    trace.clear();
    // A second open() builds the new window before the old one is destroyed.
    window = std::make_unique<SetupWindow>(ctx, seams(), custom);
    window->load();
    return *window;
}

QStringList SetupTest::logLines() const
{
    return hostlog::texts(host, QStringLiteral("Vorlanta"));
}

QString SetupTest::firstSaved(const QString &file, const QString &section, const QString &key) const
{
    // The closing "=" keeps UseCSV from matching a UseCSV2 line;
    // "Vorlanta.ini|Temperature|UseCSV=1" yields "1".
    const QString prefix = file + QLatin1Char('|') + section + QLatin1Char('|') + key + QLatin1Char('=');
    for (const QString &line : host.savedIni)
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size());
    // Tells a key never written from one saved empty.
    return QStringLiteral("<not written>");
}
