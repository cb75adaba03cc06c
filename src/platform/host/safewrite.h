#pragma once
// Replacing a file whole or not at all: the new content goes to a temporary
// file beside it, every write, the flush and the sync to disk are checked,
// and only then does a rename put it in place. Any failure leaves the
// previous file as it was and says why. A full file system shows up as a
// failed write, flush or sync; each is caught here, because a half-written
// file that replaced a whole one would lose everything in it.
//
// A file someone else edits as we write it (a settings file a person keeps
// open in an editor) is replaced by swapping (replaceFileSwapping): the
// kernel exchanges the new file and the old one in one step, so the file
// taken out of place is exactly the one the replacement undid, whatever
// moment an edit landed at; when it is not the one the write was based on,
// the caller's merge makes the content anew on top of it and the swap is
// made again, until what comes out is what went in before.

#include <QByteArray>
#include <QString>
#include <functional>

namespace host {

// Reads the whole file at path; false with *error set when it cannot be
// opened or read.
bool readFileWhole(const QString &path, QByteArray *bytes, QString *error);

// Writes bytes to path as above; false with *error set on failure. Creates
// the folder when missing. beforeCommit runs after the content is on disk
// and before the rename (a test seam).
bool writeFileWhole(const QString &path, const QByteArray &bytes, QString *error,
                    const std::function<void()> &beforeCommit = {});

// A file as found on disk: whether there was one, and its bytes.
struct DiskFile
{
    bool exists = false;
    QByteArray bytes;
    bool operator==(const DiskFile &o) const { return exists == o.exists && (!exists || bytes == o.bytes); }
};

// The content to put in place of `found`, the file at the path now (just
// before a swap, or taken out of place by one), which is not `basedOn`, the
// file the content in hand was made for: an edit made since. `onto` is the
// content in hand when some of this write's content is in place (a swap put
// it there, so the edit was made on it): the edit's changes go onto it;
// nullptr when the edit was made on a file this write never replaced.
using MergeWrite =
    std::function<QByteArray(const DiskFile &found, const DiskFile &basedOn, const QByteArray *onto)>;

// Puts bytes in place of the file at path, made for `basedOn`, by swapping
// (see above). Each round looks at the file just before its swap (an edit
// found there is merged with nothing replaced) and reads what the swap took
// out (an edit that landed between the look and the swap). beforeCommit
// runs before each look, and `reader` (when given) reads the file. A file
// missing at the swap is put in place only if still missing; a file system
// that cannot swap gets the look just before a plain rename (an edit in
// between is lost there). After kSwapRounds rounds that each met an edit,
// the last merge goes in place by a plain rename with no look: an edit
// landing at that instant is lost.
// How a file is read (a test seam): false with the error text.
using FileReader = std::function<bool(const QString &path, QByteArray *bytes, QString *error)>;

bool replaceFileSwapping(const QString &path, const QByteArray &bytes, const DiskFile &basedOn, QString *error,
                         const std::function<void()> &beforeCommit, const MergeWrite &merge,
                         const FileReader &reader = {});
inline constexpr int kSwapRounds = 16;

// The same signature, so a store can be handed a failing writer in tests.
using FileWriter = std::function<bool(const QString &path, const QByteArray &bytes, QString *error)>;

} // namespace host
