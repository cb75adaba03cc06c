/*
 * Carries out the sensor database's destructive and upkeep commands and turns each outcome into a
 * MaintenanceResult. The commands that take a confirmation test it before touching anything.
 * Recreating and restoring then show their text first, because that yields to the event loop, and
 * only afterwards take the SchemaChange guard and do the work. Exceptions raised in their try
 * blocks are logged there and become Failed, so the caller needs only the result. Compaction is
 * handed on whole to CompactDatabase.
 */
#include "database/maintenance.h"

#include "core/databaseoutage.h"
#include "core/logging.h"
#include "core/loopwaits.h"
#include "core/plugincontext.h"
#include "core/windowkit.h"
#include "core/vbconvert.h"
#include "database/compaction.h"
#include "database/databaseconnection.h"
#include "database/schemaedits.h"
#include "database/sensortables.h"
#include "platform/database/connectionpool.h"
#include "platform/database/databasefile.h"
#include "platform/database/errorkind.h"
#include "platform/database/catalog.h"
#include "database/periodicrow.h"

#include <QElapsedTimer>
#include <memory>

using dbaccess::Session;
using namespace vorlanta::db;
namespace files = dbaccess::files;
using Kind = platform::DatabaseError::Kind;

namespace {

// The busy window of a setup-window command: shown unless the host is
// version 2 or later, stop button off, the first text written and shown.
std::unique_ptr<BusyView> commandBusy(PluginContext &ctx, MaintenanceCaller caller, const QString &text)
{
    // Null is a normal result here, for a caller other than the setup window or when no window
    // could be loaded. Callers must test the pointer before setting a further text.
    if (caller != MaintenanceCaller::SetupWindow)
        return nullptr;
    auto busy = LoadBusy(ctx);
    if (!busy)
        return nullptr;
    if (!ctx.core.gHostV2)
        busy->showWindow();
    busy->setBusyText(text);
    busy->setStopEnabled(false);
    YieldToEventLoop(ctx);
    return busy;
}

} // namespace

QString DeleteAndRecreateQuestion(PluginContext &)
{
    return QStringLiteral("All data records in Sensor table will be permanently deleted.  Are you certain?  Select "
                          "OK or Cancel");
}

QString RestoreFromBackupQuestion(PluginContext &ctx)
{
    // One arg() call fills both places of %1, so a database named Sensors is asked about as
    // Sensors and Sensors_bck.
    const QString &db = ctx.settings.Database;
    return QStringLiteral("Existing %1 will be deleted and replace with one from %1_bck.  Are you certain?  Select OK "
                          "or Cancel")
        .arg(db);
}

QString DeleteBackupQuestion(PluginContext &ctx)
{
    return QStringLiteral("Backup Database %1_bck will be permanently deleted.  Are you certain?  Select OK or Cancel")
        .arg(ctx.settings.Database);
}

MaintenanceResult CompactAndRepair(PluginContext &ctx)
{
    if (ctx.settings.UseSQL)
        return MaintenanceResult::NothingToDo; // the server keeps its own storage
    return CompactDatabase(ctx, true, true) ? MaintenanceResult::Done : MaintenanceResult::Failed;
}

// The result is Done only once the commit has returned. The guard is declared before the session
// and the transaction, so on every way out it is released after both of them are gone.
MaintenanceResult DeleteAndRecreate(PluginContext &ctx, MaintenanceCaller caller, Confirmed confirmed)
{
    if (confirmed != Confirmed::Yes)
        return MaintenanceResult::NothingToDo;
    const QString table = ctx.settings.TemperatureTable;
    // The user watches it: its statements go on while a busy server works
    // on them, up to one bound from its start. The drop and the new table
    // are one transaction, so a statement cut at the bound leaves the table
    // as it was, never dropped and not made again.
    const dbaccess::ServerPatience patience(ServerConnections(ctx), dbaccess::Patience::UserWork);
    // Measures the elapsed time for the log line only; the bound itself is kept by the patience
    // object.
    QElapsedTimer since;
    since.start();
    try {
        // Both texts before the transaction: none stays open across a yield.
        const auto busy = commandBusy(ctx, caller, QStringLiteral("Deleting ") + table);
        if (busy) {
            busy->setBusyText(QStringLiteral("Deleting %1\r\nCreating %1").arg(table));
            YieldToEventLoop(ctx);
        }
        SchemaChange hold(ctx);
        const RowsRewrite rewrite(ctx);
        Session s(SensorDatabase(ctx));
        dbaccess::Transaction tx(s);
        // The lookup ignores case and gives back the stored spelling, which is the one dropped.
        // Where no such table exists the drop is skipped and the table is simply made, so the
        // command also works on a database without one.
        if (const auto stored = dbaccess::Catalog(s).findTable(table, Qt::CaseInsensitive))
            s.exec(s.dialect().dropTableSql(*stored));
        MakeSensorTable(ctx, s);
        tx.commit();
        return MaintenanceResult::Done;
    } catch (const platform::DatabaseError &e) {
        // Both conditions are needed: a statement can be cancelled before the bound is reached,
        // and another error can arrive after it. Those go to the general log line below.
        if (patience.over() && e.nativeCode() == QLatin1String(dbaccess::BusyCancelled)) {
            // The time goes in first, in seconds: 12340 ms reads as 12.3. The description and the
            // table are then filled in by a single arg() call, so a %3 inside the server's text is
            // not taken for a place marker.
            LogMessage(ctx, kLogSource,
                       QStringLiteral("DeleteAndRecreate stopped after %1 s, the most it may take (%2): sensor table %3 "
                                      "left as it was")
                           .arg(double(since.elapsed()) / 1000.0, 0, 'f', 1)
                           .arg(e.description(), table));
            return MaintenanceResult::Failed;
        }
        LogDatabaseWorkFailed(ctx, QStringLiteral("DeleteAndRecreate:"), e);
        return MaintenanceResult::Failed;
    } catch (const std::exception &e) {
        LogDatabaseWorkFailed(ctx, QStringLiteral("DeleteAndRecreate:"), e);
        return MaintenanceResult::Failed;
    }
}

MaintenanceResult RestoreFromBackup(PluginContext &ctx, MaintenanceCaller caller, Confirmed confirmed)
{
    if (confirmed != Confirmed::Yes)
        return MaintenanceResult::NothingToDo;
    const QString &db = ctx.settings.Database;
    const QString &table = ctx.settings.TemperatureTable;
    try {
        const auto busy = commandBusy(ctx, caller, QStringLiteral("Copying %1 from %1_bck").arg(table));
        SchemaChange hold(ctx);
        const QString backup = BackupFilePath(ctx);
        // Checked before the periodic row's connection is released, so a missing backup leaves
        // that connection open and the database untouched.
        if (backup.isEmpty() || !files::exists(backup)) {
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Backup database %1_bck does not exist.  Original database left intact").arg(db));
            return MaintenanceResult::NothingToDo;
        }
        const QString file = CompleteDatabasePath(ctx, db);
        // The periodic row keeps its session open between rows. It must be dropped before the
        // count below, or that session alone would make the count 1 and the restore would be
        // refused.
        ReleasePeriodicRow(ctx);
        // The throw is caught at the end of this function: it is logged, Failed is returned and
        // the copy is never reached.
        if (const int open = Session::openSessionsOn(dbaccess::ConnectionSpec::sqlite(file, false)); open > 0)
            throw platform::DatabaseError(
                Kind::Connection,
                QStringLiteral("%1 is in use by %2 other operation(s); not restored").arg(db).arg(open));
        files::copyFile(backup, file);
        LogMessage(ctx, kLogSource, QStringLiteral("Database %1 restored from backup %1_bck").arg(db));
        return MaintenanceResult::Done;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("RestoreFromBackup:"), e);
        return MaintenanceResult::Failed;
    }
}

MaintenanceResult DeleteBackup(PluginContext &ctx, Confirmed confirmed)
{
    if (confirmed != Confirmed::Yes)
        return MaintenanceResult::NothingToDo;
    try {
        const QString backup = BackupFilePath(ctx);
        // Nothing to delete is not a failure, and unlike a restore it leaves no log line.
        if (backup.isEmpty() || !files::exists(backup))
            return MaintenanceResult::NothingToDo;
        files::removeFile(backup);
        return MaintenanceResult::Done;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("DeleteBackup Error: %1 ").arg(ErrorNumber(e)), e);
        return MaintenanceResult::Failed;
    }
}

QString GetADOVersion(PluginContext &ctx)
{
    const bool server = ctx.settings.UseSQL;
    // Asked before any session is opened, so that a missing driver gives its own text rather than
    // the empty one of a failed connection.
    if (!Session::driverAvailable(server ? dbaccess::Provider::PostgreSQL : dbaccess::Provider::SQLite))
        return QStringLiteral("Not installed");
    try {
        // A server has to be connected to for its version. SQLite answers from an in-memory
        // database, so the sensor database file is not opened for this.
        Session s(server ? SensorDatabase(ctx) : dbaccess::ConnectionSpec::sqlite(QStringLiteral(":memory:"), true));
        return s.serverVersion();
    } catch (const platform::PlatformError &) {
        // The version cannot be read: the window shows it empty.
        return QString();
    }
}
