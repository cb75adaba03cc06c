#pragma once
// Replacing a file whole or not at all: the new content goes to a temporary
// file beside it, every write, the flush and the sync to disk are checked,
// and only then does a rename put it in place. Any failure leaves the
// previous file as it was and says why. A full file system shows up as a
// failed write, flush or sync; each is caught here, because a half-written
// file that replaced a whole one would lose everything in it.

#include <QByteArray>
#include <QString>
#include <functional>

namespace host {

// Writes bytes to path as above; false with *error set on failure. Creates
// the folder when missing. beforeCommit runs after the content is on disk
// and before the rename (a test seam); then stillCurrent, when given, says
// whether the rename may go ahead: false calls the write off with the error
// kChangedMeanwhile (the caller looks at the file again first).
bool writeFileWhole(const QString &path, const QByteArray &bytes, QString *error,
                    const std::function<void()> &beforeCommit = {},
                    const std::function<bool()> &stillCurrent = {});

inline constexpr char kChangedMeanwhile[] = "the file changed on disk while it was written";

// The same signature, so a store can be handed a failing writer in tests.
using FileWriter = std::function<bool(const QString &path, const QByteArray &bytes, QString *error)>;

} // namespace host
