#pragma once
// Compaction of the sensor database file and the files around it.
//
// The file provider (SQLite) compacts with VACUUM INTO a temporary file
// beside the database (the database file's name followed by "_compact"),
// flushes it, and puts it in place of the database with one rename. The
// database file is therefore never missing or half written: a failure at any
// step leaves the old file (and a later run deletes the temporary file
// first). A temporary file is never deleted while the database file is
// missing, as it may then be the only copy. With a kept backup the old file
// is copied to the backup file (the database file's path followed by
// "_bck") before the new file takes its place.
//
// Compaction is refused while any session of this process is open on the
// database: a session that outlived a yield would go on writing to the
// replaced file. The server provider (PostgreSQL) keeps its own storage;
// nothing is compacted there.

#include <QString>

struct PluginContext;

// The backup file of the sensor database (file provider): its full path
// followed by "_bck"; empty for a server database.
QString BackupFilePath(PluginContext &ctx);
// The temporary file of the compaction (file provider); empty for a server
// database.
QString CompactionTempPath(PluginContext &ctx);

// Compacts the sensor database. showBusy: the busy window is loaded (and
// shown on hosts before version 2) for the duration. keepBackup: the old
// file is kept as the backup file, replacing an older backup. Holds the
// schema-change guard throughout. Logs its own failures and never raises.
// True when the file was compacted (false for a server database too).
bool CompactDatabase(PluginContext &ctx, bool showBusy, bool keepBackup);
