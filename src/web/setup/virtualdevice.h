#pragma once
// Keeps a single-purpose device of the plug-in (the Temp05 version device of
// Version_Id, the High Wind device of High_Wind) at the code its setting
// names. Shared by the Temp05/08 and Devices-Files pages and the setup
// window; callers save the new code first and re-read the settings after.
//
// Both codes are trimmed once and used trimmed. Equal codes: nothing. An
// empty new code deletes the device of the old code when it is this
// plug-in's (Interface "Vorlanta"). Otherwise the device of the old code
// moves to the new code, or the device already at the new code is taken
// over, or a device is created there, and is logged "Reassigning <name> to
// <code>". Refused, with a log line and nothing changed: a new code that is
// no device code, a device of another owner (IsPluginDevice false), and a
// move onto a code another device already has.

#include <QString>

struct PluginContext;

// Why RenameVirtualDevice would refuse the new code ("" when it would not);
// callers check the post with it before they save anything. Host errors
// reach the caller.
QString VirtualDeviceRefusal(PluginContext &ctx, const QString &oldCode, const QString &newCode);

void RenameVirtualDevice(PluginContext &ctx, const QString &oldCode, const QString &newCode, const QString &name);
