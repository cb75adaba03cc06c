#pragma once
// The images the program ships (status icons and the like, drawn at build
// time and built in as a resource), copied into the root's HTML folder,
// and beside them the few text files the host's pages need from that folder
// (the style sheet "StyleNoBody.css", the page header's time cell
// "javascript/clock.js"), kept in the sources below webfiles/.
//
// A file is copied only where no file of that path exists in any letter case
// (the same rule the web server finds files by), so a user's own image is
// never replaced; folders are reused in whatever case they exist. Copies are
// writable by the user, so they can be replaced later.

#include <QString>
#include <QStringList>

namespace host {

struct ImageInstall
{
    int copied = 0;
    QStringList failures; // "path: reason", one per file that could not be copied
};

ImageInstall installShippedImages(const QString &htmlRoot);

// The shipped files' paths relative to HTML ("images/sensors/ON.gif",
// "StyleNoBody.css"), sorted.
QStringList shippedImagePaths();

} // namespace host
