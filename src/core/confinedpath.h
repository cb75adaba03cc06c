#pragma once
// A file name from the settings or a form, kept inside one folder: a
// relative name is completed in the folder; a name with a ".." part, an
// absolute name outside the folder and a link that leads out of it are
// refused. Both "/" and "\" separate parts.

#include <QString>
#include <optional>

// The absolute path inside the folder, or nothing when refused (also for an
// empty name).
std::optional<QString> ConfinedPath(const QString &folder, const QString &name);
