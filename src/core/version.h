#pragma once
// The program's own name and version.

#include <QString>

// The name the host knows the plug-in by: its Name, the Interface of the
// devices it owns, the owner of its menu items and links, the start of its
// own event actions, and its folders under Data, Bin and HTML/Help.
inline constexpr char kPluginName[] = "Vorlanta";

// Major, minor and revision joined by ".".
inline QString programVersion()
{
    return QStringLiteral("%1.%2.%3").arg(VORLANTA_VERSION_MAJOR).arg(VORLANTA_VERSION_MINOR).arg(VORLANTA_VERSION_PATCH);
}
