// What a failed read of a logging table leaves: a line, and the page's
// busy notice; never a change of stored rows.
#include "web/trends/fixtable.h"

#include "core/databaseoutage.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "platform/database/session.h"
#include "platform/errors.h"

void NoteReadNotMade(PluginContext &ctx, const QString &what, const std::exception &error)
{
    // A missing database is said as such, not as a busy one.
    if (NoteDatabaseUnavailable(ctx, what, error) || NoteDatabaseMissing(ctx, error))
        return;
    // Counted with the failures that did not answer: the page compares the
    // count before and after its reads and says it could not show all.
    ++ctx.core.DatabaseOutage.seen;
    LogMessage(ctx, kLogSource,
               QStringLiteral("The %1 failed; the page leaves it out and no stored value was changed: %2")
                   .arg(what, ErrorDescription(error)));
}

void FixTable(PluginContext &ctx, dbaccess::Session &, const QString &table, const QString &field,
              const std::exception &error)
{
    if (ctx.settings.DebugLog)
        LogDebug(ctx, QStringLiteral("FixTable field %1.%2 from error %3").arg(table, field, ErrorDescription(error)));
    // A table that is not there holds nothing to show: no line, no notice.
    const auto *db = dynamic_cast<const platform::DatabaseError *>(&error);
    if (db && db->kind() == platform::DatabaseError::Kind::MissingTable)
        return;
    NoteReadNotMade(ctx, QStringLiteral("read of %1.%2").arg(table, field), error);
}
