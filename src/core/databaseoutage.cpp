#include "core/databaseoutage.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "platform/database/dialect.h"
#include "platform/database/errorkind.h"
#include "platform/database/workercall.h"

namespace {

bool noteUnavailable(PluginContext &ctx, const QString &where, const std::exception &error, bool row)
{
    const auto *db = dynamic_cast<const platform::DatabaseError *>(&error);
    const auto provider = ctx.settings.UseSQL ? dbaccess::Provider::PostgreSQL : dbaccess::Provider::SQLite;
    if (!db || !dbaccess::isUnavailable(provider, *db))
        return false;
    DatabaseOutageState &o = ctx.core.DatabaseOutage;
    ++o.seen;
    // A call given up as the service stops says nothing of the database.
    if (db->nativeCode() == QLatin1String(dbaccess::CallAbandoned))
        return true;
    if (dbaccess::awaitsFirstAnswer(*db)) {
        // Not an outage yet: its line comes when the server's grace runs
        // out, or with the first failure after it. Rows kept meanwhile are
        // said once.
        if (!o.down && !o.awaiting) {
            o.awaiting = true;
            o.since = ctx.now();
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Database has not answered its first question yet: %1 (%2); rows are kept "
                                      "and written when it answers")
                           .arg(db->description(), where.trimmed().left(80)));
        } else {
            LogDebug(ctx, QStringLiteral("Database not answering yet (%1): %2").arg(where.trimmed(), db->description()));
        }
        return true;
    }
    if (dbaccess::isBusy(provider, *db)) {
        // The server answers: no outage, and no line of one. A row that
        // meets a spell reads or other work began makes it the rows' too.
        if (!o.down && row)
            o.rowsBusy = true;
        if (!o.down && !o.busy) {
            o.busy = true;
            o.since = ctx.now();
            const QString rows = row ? QStringLiteral("; rows that cannot wait are kept and written once it is free")
                                     : QString();
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Database busy: %1 (%2)%3").arg(db->description(), where.trimmed().left(80), rows));
        } else {
            LogDebug(ctx, QStringLiteral("Database still busy (%1): %2").arg(where.trimmed(), db->description()));
        }
        return true;
    }
    o.awaiting = false;
    o.busy = false;
    o.rowsBusy = false;
    ++o.failures;
    if (o.down) {
        LogDebug(ctx, QStringLiteral("Database still not answering (%1): %2").arg(where.trimmed(), db->description()));
        return true;
    }
    o.down = true;
    o.since = ctx.now();
    o.failures = 1;
    // Our own thread or process could not start: the server was never
    // reached, and says nothing of itself.
    if (dbaccess::isThreadNotStarted(*db)) {
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Database not reached: %1 (%2); rows are kept and written once a connection can "
                                  "be made")
                       .arg(db->description(), where.trimmed().left(80)));
        return true;
    }
    LogMessage(ctx, kLogSource,
               QStringLiteral("Database not answering: %1 (%2); rows are kept and written when it answers again")
                   .arg(db->description(), where.trimmed().left(80)));
    return true;
}

} // namespace

bool NoteDatabaseUnavailable(PluginContext &ctx, const QString &where, const std::exception &error)
{
    return noteUnavailable(ctx, where, error, false);
}

bool NoteRowsNotWritten(PluginContext &ctx, const QString &where, const std::exception &error)
{
    return noteUnavailable(ctx, where, error, true);
}

namespace {

// Which setting names a database, by its caption on the Database setup
// page, and what the database holds; a name no setting holds came from a
// host script.
struct NamedBy
{
    QString what;    // "forecast database"
    QString setting; // "Forecast Database", "" for a script's name
};

NamedBy namedBy(const PluginContext &ctx, const QString &name)
{
    if (name == ctx.settings.DatabaseName)
        return {QStringLiteral("forecast database"), QStringLiteral("Forecast Database")};
    if (name == ctx.settings.Database)
        return {QStringLiteral("sensor database"), QStringLiteral("Sensor Database")};
    return {QStringLiteral("database"), QString()};
}

QString whereToSet(const NamedBy &by)
{
    if (by.setting.isEmpty())
        return QStringLiteral("the script that names it has to name one the server has");
    return QStringLiteral("set %1 on the Database setup page to a database of that server").arg(by.setting);
}

} // namespace

namespace {

// The one line of a database the server does not have, told once per name
// and run. A name no server database can have, or a role that may not make
// databases (`cannotMake`), says so too: nothing will make it until the
// setting names another.
void tellMissing(PluginContext &ctx, const QString &name, const QString &cannotMake = {})
{
    DatabaseOutageState &o = ctx.core.DatabaseOutage;
    if (o.missingTold.contains(name))
        return;
    o.missingTold << name;
    const NamedBy by = namedBy(ctx, name);
    QString what = by.what;
    what[0] = what[0].toUpper();
    const QString refused =
        !dbaccess::Dialect::isValidIdentifier(name)
            ? QStringLiteral(" and cannot be made there (a database name there has only letters, digits and "
                             "underscore, at most %1 characters)")
                  .arg(dbaccess::Dialect::MaxIdentifierLength)
        : cannotMake.isEmpty() ? QString()
                               : QStringLiteral(" and cannot be made there (%1)").arg(cannotMake);
    LogMessage(ctx, kLogSource,
               QStringLiteral("%1 %2 does not exist on the PostgreSQL server %3%4: %5")
                   .arg(what, name.left(80), ctx.settings.SQLSource, refused, whereToSet(by)));
}

} // namespace

bool NoteDatabaseMissing(PluginContext &ctx, const std::exception &error)
{
    const auto *db = dynamic_cast<const platform::DatabaseError *>(&error);
    if (!db || !dbaccess::isMissingDatabase(*db))
        return false;
    DatabaseOutageState &o = ctx.core.DatabaseOutage;
    ++o.missingSeen;
    const QString name = db->subject();
    o.lastMissing = name;
    // Every page load reads it again: one line says it, the rest are counted.
    if (o.missingTold.contains(name))
        LogDebug(ctx, QStringLiteral("Database %1 still missing: %2").arg(name, db->description()));
    tellMissing(ctx, name);
    return true;
}

void NoteDatabaseNameRefused(PluginContext &ctx, const QString &name)
{
    tellMissing(ctx, name);
}

void NoteDatabaseNotCreatable(PluginContext &ctx, const QString &name)
{
    tellMissing(ctx, name, QStringLiteral("the role the service signs in with may not create databases"));
}

QString MissingDatabaseText(const PluginContext &ctx)
{
    const QString &name = ctx.core.DatabaseOutage.lastMissing;
    const NamedBy by = namedBy(ctx, name);
    return QStringLiteral("The %1 %2 is missing: the PostgreSQL server %3 has no database of that name, so "
                          "nothing of it is shown. To show it, %4.")
        .arg(by.what, name, ctx.settings.SQLSource, whereToSet(by));
}

void LogDatabaseWorkFailed(PluginContext &ctx, const QString &text, const std::exception &error)
{
    NoteDatabaseUnavailable(ctx, text, error);
    const auto *db = dynamic_cast<const platform::DatabaseError *>(&error);
    LogMessage(ctx, kLogSource,
               QStringLiteral("%1 %2").arg(text.trimmed(), db ? db->description() : QString::fromUtf8(error.what())));
}

void NoteDatabaseAnswers(PluginContext &ctx, qsizetype rowsWritten, qint64 waitedSeconds)
{
    DatabaseOutageState &o = ctx.core.DatabaseOutage;
    // A busy spell ends with the rows that met it: a row of another table
    // going in says nothing of the lock or the work that holds them, and
    // rows no spell met (they waited for their turn behind slow pages) say
    // nothing of a spell the pages' reads met.
    if (!o.down && o.busy && (rowsWritten == 0 || !o.rowsBusy))
        return;
    if (!o.down && (o.busy || o.awaiting)) {
        const QString state = o.busy ? QStringLiteral("Database free again") : QStringLiteral("Database answers");
        if (rowsWritten > 0)
            LogMessage(ctx, kLogSource,
                       QStringLiteral("%1: %2 %3 written that waited %4 s")
                           .arg(state)
                           .arg(rowsWritten)
                           .arg(rowsWritten == 1 ? QStringLiteral("row") : QStringLiteral("rows"))
                           .arg(waitedSeconds));
        else
            LogMessage(ctx, kLogSource, QStringLiteral("%1 after %2 s").arg(state).arg(o.since.secsTo(ctx.now())));
        o.busy = false;
        o.rowsBusy = false;
        o.awaiting = false;
        return;
    }
    if (!o.down)
        return;
    const QString failed = QStringLiteral(" (%1 failed %2 meanwhile)")
                               .arg(o.failures)
                               .arg(o.failures == 1 ? QStringLiteral("attempt") : QStringLiteral("attempts"));
    if (rowsWritten > 0)
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Database answers again: %1 %2 written that waited %3 s")
                           .arg(rowsWritten)
                           .arg(rowsWritten == 1 ? QStringLiteral("row") : QStringLiteral("rows"))
                           .arg(waitedSeconds)
                       + failed);
    else
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Database answers again after %1 s").arg(o.since.secsTo(ctx.now())) + failed);
    o.down = false;
    o.failures = 0;
}

void NoteDatabaseReadsAnswered(PluginContext &ctx, const QString &where)
{
    DatabaseOutageState &o = ctx.core.DatabaseOutage;
    if (o.down || !o.busy)
        return;
    // No length: the lock may have gone long before these reads came.
    LogMessage(ctx, kLogSource, QStringLiteral("Database free again: the reads of %1 went through").arg(where.trimmed()));
    o.busy = false;
    o.rowsBusy = false;
}

bool DatabaseOutageOn(const PluginContext &ctx)
{
    return ctx.core.DatabaseOutage.down;
}
