#pragma once
// The maintenance commands of the sensor database, as the setup window's
// database buttons and the database setup page's actions run them: compact
// and repair, delete and recreate the sensor table, restore the database
// from its backup file, delete the backup file (thinning: recordthinning.h),
// and the version text of the database driver.
//
// Commands that destroy data take an explicit confirmation from their
// caller and do nothing without it: the setup window passes its user's
// answer to the question below, the page passes Confirmed::Yes only when the
// posted form carries the command's own button. The setup window's commands
// report in the busy window and yield once at each text; the page's run
// silently.
//
// Restore, like compaction, is refused while any session of this process is
// open on the database file. Every command logs its own failures.

#include "database/recordthinning.h"

#include <QString>

struct PluginContext;

enum class Confirmed { No, Yes };

// What a command did, for the page that ran it to say: done; nothing to do
// (no backup file, a server database, not confirmed); failed (logged).
enum class MaintenanceResult { Done, NothingToDo, Failed };

// The setup window's OK/Cancel questions.
QString DeleteAndRecreateQuestion(PluginContext &ctx);
QString RestoreFromBackupQuestion(PluginContext &ctx);
QString DeleteBackupQuestion(PluginContext &ctx);

// CompactDatabase with the busy window and a kept backup. No question.
MaintenanceResult CompactAndRepair(PluginContext &ctx);
// Drops the sensor table and creates it again for the logged sensors, with
// the schema-change guard held throughout.
MaintenanceResult DeleteAndRecreate(PluginContext &ctx, MaintenanceCaller caller, Confirmed confirmed);
// Replaces the database file by a copy of its backup file (file provider),
// in one step; the backup file stays. Without a backup file the database is
// left as it is and a line says so.
MaintenanceResult RestoreFromBackup(PluginContext &ctx, MaintenanceCaller caller, Confirmed confirmed);
// Deletes the backup file when there is one.
MaintenanceResult DeleteBackup(PluginContext &ctx, Confirmed confirmed);

// The driver and its version as the setup window shows them ("SQLite
// 3.40.1", "PostgreSQL 15.4"); "Not installed" without the driver, empty
// when the version cannot be read.
QString GetADOVersion(PluginContext &ctx);
