#pragma once
// Files of the web fetches: where a download may be written, and how the
// fetched text is read back and written out.
//
// A download's output file comes from settings and from addresses (the
// radar image is named after the last part of its address), so it is
// confined: it must lie inside the host's Data folder or its weather image
// folder (HTML/Images/Weather), after "." and ".." are resolved and, for a
// folder that exists, after its links are followed; the file itself must
// not be a link.

#include <QByteArray>
#include <QString>

struct PluginContext;

// The absolute, cleaned path of `file` when it lies in one of the folders a
// download may write; throws platform::HttpError otherwise (also for an
// empty name or a folder).
QString ConfinedOutputFile(PluginContext &ctx, const QString &file);

// The whole text of a fetched file (see WebText for the decoding). Throws
// VbError(PathFileAccess) when it cannot be read.
QString ReadWholeText(const QString &path);

// Replaces `path` with `bytes` so that the file appears only complete (a
// reader that finds the file finds all of it). Throws VbError(PathFileAccess).
void WriteWholeFile(const QString &path, const QByteArray &bytes);

// Deletes `path` when it exists; throws VbError(PathFileAccess) when it
// cannot.
void DeleteIfPresent(const QString &path);
