#pragma once
// The single logging routine of the plug-in and its debug and trace files.

#include <QString>
#include <exception>

struct PluginContext;

// Logs one line. The source "Vorlanta Debug" goes to the debug file only;
// every other source goes to the host log (and to the debug file while
// DebugLog is on).
void LogMessage(PluginContext &ctx, const QString &source, const QString &text);

// The same, from an error handler: the pending error becomes the suffix
// " on line <step> <description>". `step` is the statement number of the
// failing step in the procedure that caught it (0 when unknown).
void LogMessage(PluginContext &ctx, const QString &source, const QString &text,
                const std::exception &pending, int step = 0);
