#pragma once
// Files the host serves from the root's HTML/ folder (status icons, chart
// images and pages, weather images).
//
// - Each part of the request path is matched without regard to letter case
//   (the pages spell the same file several ways); an exact spelling wins.
// - The path may arrive percent-decoded or still encoded: a part is looked up
//   as given and, failing that, decoded. A part that is ".", ".." or holds a
//   "/", "\" or NUL in any of its decodings refuses the whole request.
// - The file found must lie below htmlRoot once links are resolved, and must
//   be a regular readable file: no folder (so no listing), nothing outside.

#include <QByteArray>
#include <QString>
#include <optional>

namespace host {

struct StaticFile
{
    QString filePath;        // absolute path of the file to send
    QByteArray contentType;  // by extension
};

// The file below htmlRoot that a request path names ("/images/hot.gif"),
// or nothing when there is none to serve (the caller answers 404). Never a
// path outside htmlRoot, never a folder.
std::optional<StaticFile> resolveStaticFile(const QString &htmlRoot, const QString &requestPath);

// The content type of a file name by its extension, in any letter case;
// "application/octet-stream" when unknown.
QByteArray staticContentType(const QString &fileName);

// The entry of folder dir named name, matched exactly or else without regard
// to letter case (the first in sorted order when several match); empty when
// there is none.
QString findEntryIgnoringCase(const QString &dir, const QString &name);

} // namespace host
