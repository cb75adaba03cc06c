#pragma once
// Whole-file work on database files (the file provider): copies and
// replacements that never leave a database half written or missing.
//
// A file is only ever replaced by rename(2) of a complete, flushed file in
// the same folder, so a crash or a failure at any point leaves either the old
// file or the new one under the name, never a gap. Failures throw
// platform::DatabaseError (kind Other) naming the file and the system's
// reason.

#include <QString>

namespace dbaccess::files {

bool exists(const QString &path);

// Flushes the file's contents to the disk.
void syncFile(const QString &path);

// Puts `source` in place of `target` in one step, replacing an existing
// target, and flushes the folder entry. Both must lie in the same folder.
void replaceFile(const QString &source, const QString &target);

// Makes `copy` a byte copy of `file`: written beside `copy` under a
// temporary name, flushed, then put in place with replaceFile.
void copyFile(const QString &file, const QString &copy);

// Deletes the file; a missing file is no failure.
void removeFile(const QString &path);

} // namespace dbaccess::files
