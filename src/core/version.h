#pragma once
// The program's own version: major, minor and revision joined by ".".

#include <QString>

inline QString programVersion()
{
    return QStringLiteral("%1.%2.%3").arg(VORLANTA_VERSION_MAJOR).arg(VORLANTA_VERSION_MINOR).arg(VORLANTA_VERSION_PATCH);
}
