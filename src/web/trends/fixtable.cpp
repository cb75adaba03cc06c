// Column repair after a failed query.
#include "web/trends/fixtable.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "platform/database/session.h"

void FixTable(PluginContext &ctx, dbaccess::Session &session, const QString &table, const QString &field,
              const QString &errorText)
{
    QString statement;
    try {
        // Quoting checks both names: a name that is no identifier never
        // reaches SQL.
        const QString column = dbaccess::Dialect::quote(field);
        statement = QStringLiteral("UPDATE %1 SET %2 = 0 WHERE %2 IS NULL").arg(dbaccess::Dialect::quote(table), column);
        if (ctx.settings.DebugLog)
            LogDebug(ctx, QStringLiteral("FixTable field %1.%2 from error %3").arg(table, field, errorText));
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" FixTable:"), e);
        return;
    }
    try {
        if (ctx.settings.DebugLog)
            LogDebug(ctx, QStringLiteral("FixTable SQL ") + statement);
        session.exec(statement);
    } catch (const std::exception &) {
        // Dropped on purpose: the caller's retry reports the failure.
    }
}
