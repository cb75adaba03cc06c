#pragma once
// The single logging routine of the plug-in and its debug and trace files.
//
// Routing: the source "Vorlanta Debug" (exactly, case-sensitive) marks a
// debug line, which goes to the debug file only; every other source goes to
// the host log, and to the debug file as well while DebugLog is on. Debug
// lines should be built only while DebugLog is on (callers test it first).
//
// Files (single-byte Latin-1 text, CR LF line ends):
// - debug file: <app>/Data/Vorlanta/Vorlanta_GeneralDebug<stamp>.txt, the
//   stamp being the general date of its opening with "/" and ":" turned into
//   "_" (12_13_2026 7_25_12 AM); one per open period, a new one each day.
//   Line: "<general date> <seconds since midnight> | <source> | <text>".
// - trace file: TracePath; line: "<general date>...<text>".

#include <QString>
#include <exception>

struct PluginContext;

// The source of the plug-in's own lines: every error report of its
// procedures and nearly all information messages.
inline constexpr char kLogSource[] = "Vorlanta";

// The source of debug lines.
inline constexpr char kDebugSource[] = "Vorlanta Debug";

// Logs one line with no error pending (gLastErrorNumber becomes 0).
// Never throws.
void LogMessage(PluginContext &ctx, const QString &source, const QString &text);

// The same, from an error handler: the pending error becomes the suffix
// " on line <step> <description>" and its number goes to gLastErrorNumber.
// `step` is the statement number of the failing step in the procedure that
// caught it (0 when unknown). Never throws.
void LogMessage(PluginContext &ctx, const QString &source, const QString &text,
                const std::exception &pending, int step = 0);

// A debug line (source "Vorlanta Debug"), written only while DebugLog is on.
void LogDebug(PluginContext &ctx, const QString &text);

// Folder of the debug file: <app>/Data/Vorlanta (ctx.hs must be set).
QString DebugFolderPath(PluginContext &ctx);

// Drops the current debug file and, while DebugLog or DebugLog2 is on,
// starts a new one (creating its folder when missing). A file that cannot be
// opened leaves debugging without a file, silently. Records the flags in
// DebugLogOpen.
void OpenDebugLogFile(PluginContext &ctx);

// The minute work's day check: when the day of the month differs from
// DebugDay, note the new day and start a new debug file.
void NewDebugFileOnNewDay(PluginContext &ctx);

// hspi.Trace: level 0 switches tracing off and closes the file; any other
// level switches it on, creating TracePath when missing and opening it when
// not yet open. Throws VbError when the file cannot be created or opened
// (the failure belongs to the host's property call).
void SetTrace(PluginContext &ctx, qint16 level);

// Appends one trace line. Callers test TraceOn first; without an open trace
// file it throws VbError (ObjectNotSet), as does a failed write.
void WriteTrace(PluginContext &ctx, const QString &text);
