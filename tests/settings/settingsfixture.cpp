#include "settingsfixture.h"

#include "support/testcontext.h"

SettingsLoadTest::SettingsLoadTest()
{
    wireContext(ctx, host).serial(&boards).weather(&weather);
    ctx.core.HostVersionNumber = 20500;
    ctx.services.plugin = &plugin;
    ctx.services.onewire = &bus;
}

void SettingsLoadTest::setTemp(const QString &key, const QString &value)
{
    host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), key, value);
}

void SettingsLoadTest::load()
{
    calls.clear();
    host.savedIni.clear();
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
    for (const QString &line : errors())
        n += line.startsWith(QLatin1String("InitINIVariables sensorType=")) ? 1 : 0;
    return n;
}
