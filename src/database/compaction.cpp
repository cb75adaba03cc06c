/*
 * Rewrites the sensor database into a temporary file beside it and then swaps that file in, all
 * under one schema-change guard. CompactDatabase runs two stages: writeCompactCopy, where a
 * failure raises and ends the run, and putInPlace, which logs its failures and answers with a
 * bool. The periodic row's kept connection has to be released before the copy starts, because the
 * copy refuses to run while a session is open on the file.
 */
#include "database/compaction.h"

#include "core/logging.h"
#include "core/loopwaits.h"
#include "core/plugincontext.h"
#include "core/windowkit.h"
#include "database/databaseconnection.h"
#include "platform/database/databasefile.h"
#include "database/periodicrow.h"

#include <QFileInfo>
#include <memory>

using dbaccess::Session;
using namespace vorlanta::db;
namespace files = dbaccess::files;
using Kind = platform::DatabaseError::Kind;

namespace {

// Empty for a server database and for a missing name alike. Callers test for that before they
// append a suffix, so a bare "_bck" or "_compact" never becomes a path.
QString databaseFile(PluginContext &ctx)
{
    if (ctx.settings.UseSQL || ctx.settings.Database.isEmpty())
        return QString();
    return CompleteDatabasePath(ctx, ctx.settings.Database);
}

// Steps that must succeed before the database may be replaced: the
// temporary file holds a complete, flushed copy afterwards.
void writeCompactCopy(PluginContext &ctx, BusyView *busy, const QString &database, const QString &temp)
{
    if (!files::exists(database))
        throw platform::DatabaseError(Kind::Connection, QStringLiteral("Database file %1 does not exist").arg(database));
    // The database exists, so an old temporary file is not the only copy.
    files::removeFile(temp);
    if (busy) {
        busy->setBusyText(QStringLiteral("Compacting and Repairing"));
        busy->setStopEnabled(false);
    }
    // The yield comes before the count of open sessions: work run by the loop may open one, and a
    // count taken earlier would miss it.
    YieldToEventLoop(ctx);
    const dbaccess::ConnectionSpec spec = dbaccess::ConnectionSpec::sqlite(database, false);
    if (const int open = Session::openSessionsOn(spec); open > 0)
        throw platform::DatabaseError(
            Kind::Connection, QStringLiteral("%1 is in use by %2 other operation(s); not compacted").arg(database).arg(open));
    {
        // The inner block closes this session before the flush and the later swap, so the
        // compaction's own connection does not hold the old file.
        Session s(spec);
        s.exec(s.dialect().vacuumIntoSql(), {temp});
    }
    files::syncFile(temp);
}

// From here on a failure does not stop the next step: the database file is
// still whole whatever fails.
// False when the compacted copy could not take the database's place.
bool putInPlace(PluginContext &ctx, const QString &database, const QString &temp, bool keepBackup)
{
    if (keepBackup) {
        // A failed copy is logged and the swap still goes ahead, so a true result speaks for the
        // compaction and not for the backup.
        try {
            files::copyFile(database, BackupFilePath(ctx));
        } catch (const std::exception &e) {
            LogMessage(ctx, kLogSource, QStringLiteral("CompactDatabase:"), e);
        }
    }
    try {
        ctx.database.ReplaceDatabaseFile(temp, database);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Unable to rename temporary database %1 to %2 due to %3")
                       .arg(QFileInfo(temp).fileName(), ctx.settings.Database,
                            QString::fromLocal8Bit(e.what())));
        if (files::exists(database))
            QFile::remove(temp);
        return false;
    }
    LogMessage(ctx, kLogSource, ctx.settings.Database + QStringLiteral(" compaction complete"));
    return true;
}

} // namespace

QString BackupFilePath(PluginContext &ctx)
{
    const QString db = databaseFile(ctx);
    return db.isEmpty() ? QString() : db + QStringLiteral("_bck");
}

QString CompactionTempPath(PluginContext &ctx)
{
    const QString db = databaseFile(ctx);
    return db.isEmpty() ? QString() : db + QStringLiteral("_compact");
}

bool CompactDatabase(PluginContext &ctx, bool showBusy, bool keepBackup)
{
    // Declared first and so destroyed last: the busy view is gone before the guard's end lets the
    // held rows go on. It also covers the early return below.
    SchemaChange hold(ctx);
    if (ctx.settings.UseSQL)
        return false;
    std::unique_ptr<BusyView> busy;
    const QString database = databaseFile(ctx);
    const QString temp = CompactionTempPath(ctx);
    try {
        if (showBusy) {
            busy = LoadBusy(ctx);
            if (busy && !ctx.core.gHostV2)
                busy->showWindow();
        }
        if (database.isEmpty())
            throw platform::DatabaseError(Kind::Connection, QStringLiteral("No database named"));
        ReleasePeriodicRow(ctx);
        writeCompactCopy(ctx, busy.get(), database, temp);
        return putInPlace(ctx, database, temp, keepBackup);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("CompactDatabase:"), e);
        // A partial copy goes; the database file itself was not touched.
        if (!temp.isEmpty() && files::exists(database))
            QFile::remove(temp);
    }
    return false;
}
