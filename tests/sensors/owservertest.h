#pragma once
// The test owserver that scripts/test.sh starts with its simulated devices
// (VORLANTA_OWSERVER=host:port), and a Config/onewire.ini mapping COM1 to it.

#include <QDir>
#include <QFile>
#include <QString>

#define SKIP_WITHOUT_OWSERVER(server)                                                                        \
    const QString server = qEnvironmentVariable("VORLANTA_OWSERVER");                                      \
    if (server.isEmpty())                                                                                    \
        GTEST_SKIP() << "VORLANTA_OWSERVER is not set: no owserver to test against (scripts/test.sh starts " \
                        "one with simulated devices when owserver is installed)";

// Writes <configDir>/onewire.ini with COM1 on the owserver; false on failure.
inline bool MapCom1ToOwserver(const QString &configDir, const QString &server)
{
    QDir().mkpath(configDir);
    QFile ini(QDir(configDir).filePath(QStringLiteral("onewire.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write("[Ports]\nCOM1=owserver:" + server.toLatin1() + "\n");
    return true;
}
