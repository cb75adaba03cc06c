#pragma once
// Files the host serves from the root's HTML/ folder (status icons, chart
// images and pages, weather images).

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

} // namespace host
