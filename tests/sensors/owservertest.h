#pragma once
// The test owserver that scripts/test.sh starts with its simulated devices
// (VORLANTA_OWSERVER=host:port), and a Config/onewire.ini mapping COM1 to it.

#include "platform/onewire/dsportadapter.h"

#include <QDir>
#include <QStringList>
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

// Takes the bus and lists every device on it, in search order.
inline QStringList SearchAll(onewire::DSPortAdapter &a)
{
    QStringList addresses;
    if (!a.beginExclusive(true))
        return addresses;
    a.targetAllFamilies();
    a.setSearchAllDevices();
    for (bool found = a.findFirstDevice(); found; found = a.findNextDevice())
        addresses << a.getAddressAsString();
    return addresses;
}

// The first address of a family (its code is the last two digits).
inline QString FirstOfFamily(const QStringList &addresses, const char *family)
{
    for (const QString &a : addresses)
        if (a.endsWith(QLatin1String(family)))
            return a;
    return QString();
}
