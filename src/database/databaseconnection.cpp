#include "database/databaseconnection.h"
#include "database/rowsinturn.h"

#include "core/databasecallwait.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "platform/database/connectionpool.h"
#include "platform/database/errorkind.h"

#include <QDir>

namespace vorlanta::db {

using dbaccess::ConnectionSpec;
using Kind = platform::DatabaseError::Kind;

namespace {

ConnectionSpec configured(PluginContext &ctx, const QString &name)
{
    if (ctx.settings.UseSQL)
        return ServerDatabase(ctx, ctx.settings.SQLSource, name);
    return ConnectionSpec::sqlite(CompleteDatabasePath(ctx, name), true);
}

[[noreturn]] void refuse(const QString &name, const QString &why)
{
    throw platform::DatabaseError(Kind::Connection, QStringLiteral("Database name %1 refused: %2").arg(name, why));
}

} // namespace

dbaccess::ConnectionPool &ServerConnections(PluginContext &ctx)
{
    if (!ctx.database.Connections) {
        ctx.database.Connections = std::make_shared<dbaccess::ConnectionPool>();
        // A call that went on while its server was busy: the log says what
        // waited and how long, once per piece of work (a page, a thinning)
        // and not while a busy line already stands.
        ctx.database.Connections->setBusyReport([&ctx](const QString &what, bool again) {
            if (again || ctx.core.DatabaseOutage.busy)
                LogDebug(ctx, what);
            else
                LogMessage(ctx, kLogSource, what);
        });
        // A statement's cancel request that did not reach its server: a line
        // with the reason, in the debug file only while an outage's line
        // stands (every call given up meanwhile has one).
        ctx.database.Connections->setCancelReport([&ctx](const QString &line) {
            if (ctx.core.DatabaseOutage.down)
                LogDebug(ctx, line);
            else
                LogMessage(ctx, kLogSource, line);
        });
        // Its calls are waited for in waits that serve the event loop.
        InstallDatabaseCallWait(ctx, *ctx.database.Connections);
    }
    return *ctx.database.Connections;
}

ConnectionSpec ServerDatabase(PluginContext &ctx, const QString &source, const QString &name)
{
    ConnectionSpec spec = ConnectionSpec::postgres(source, name);
    spec.pool = &ServerConnections(ctx);
    spec.answerDeadlineMs = spec.pool->answerDeadline();
    return spec;
}

ConnectionSpec SensorDatabase(PluginContext &ctx)
{
    return configured(ctx, ctx.settings.Database);
}

ConnectionSpec ForecastDatabase(PluginContext &ctx)
{
    return configured(ctx, ctx.settings.DatabaseName);
}

ConnectionSpec ScriptDatabase(PluginContext &ctx, const QString &name)
{
    const SettingsVars &s = ctx.settings;
    const QString completed = CompleteDatabasePath(ctx, name);
    for (const QString &known : {s.Database, s.DatabaseName})
        if (!known.isEmpty() && (name == known || completed == CompleteDatabasePath(ctx, known))) {
            ConnectionSpec spec = configured(ctx, known);
            spec.createIfMissing = false;
            return spec;
        }
    if (s.UseSQL) {
        if (!dbaccess::Dialect::isValidIdentifier(name))
            refuse(name, QStringLiteral("not a plain database name"));
        return ServerDatabase(ctx, s.SQLSource, name);
    }
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.contains(QLatin1Char(':'))
        || name.contains(QLatin1Char('\\')))
        refuse(name, QStringLiteral("only names inside the data folder"));
    const QStringList parts = name.split(QLatin1Char('/'));
    if (parts.contains(QStringLiteral("..")))
        refuse(name, QStringLiteral("only names inside the data folder"));
    return ConnectionSpec::sqlite(QDir::cleanPath(completed), false);
}

QStringList ResolveColumns(const QList<dbaccess::ColumnInfo> &columns, const QStringList &names)
{
    QStringList out;
    out.reserve(names.size());
    for (const QString &n : names) {
        const auto c = dbaccess::Catalog::findIn(columns, n, Qt::CaseInsensitive);
        out << (c ? c->name : n);
    }
    return out;
}

SchemaChange::SchemaChange(PluginContext &ctx) : m_ctx(ctx)
{
    m_ctx.database.beginSchemaChange();
}

SchemaChange::~SchemaChange()
{
    m_ctx.database.endSchemaChange();
    // The rows taken meanwhile were held for the change: now they go in.
    ResumeRowsInTurn(m_ctx);
}

RowsRewrite::RowsRewrite(PluginContext &ctx) : m_ctx(ctx)
{
    ++m_ctx.database.RowsRewritten;
}

RowsRewrite::~RowsRewrite()
{
    ++m_ctx.database.RowsRewritten;
}

QString DbErrorNumber(const std::exception &e)
{
    if (const auto *d = dynamic_cast<const platform::DatabaseError *>(&e))
        return d->nativeCode().isEmpty() ? dbaccess::kindName(d->kind()) : d->nativeCode();
    return QStringLiteral("0");
}

} // namespace vorlanta::db

QString FormatSQLDate(const QDateTime &when)
{
    return dbaccess::Dialect::dateText(when);
}

bool TableExists(PluginContext &ctx, dbaccess::Catalog &catalog, const QString &name)
{
    try {
        return catalog.findTable(name, Qt::CaseSensitive).has_value();
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("TableExists:"), e);
        return false;
    }
}
