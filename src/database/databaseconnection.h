#pragma once
// How the logging routines reach their databases: which provider, which file
// or server database, the date text, the shared table look-up, the
// schema-change guard and the rounding of values for integer columns.
//
// File provider (SQLite): one file per database name; a relative name lies
// in the data folder (<app>/Data). The configured sensor and forecast
// databases are created empty on first open; any other database is only ever
// opened, never created.
// Server provider (PostgreSQL, UseSQL on): SQLSource names the server,
// the name is the database on it.

#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "settings/databasepaths.h"

struct PluginContext;

namespace vorlanta::db {

// The context's server connections, made on first use. Every server
// database spec below carries it, so no session waits on the loop for a
// server that does not answer, and pages reuse their connections.
dbaccess::ConnectionPool &ServerConnections(PluginContext &ctx);
// A server database on SQLSource through the context's connections.
dbaccess::ConnectionSpec ServerDatabase(PluginContext &ctx, const QString &source, const QString &name);

dbaccess::ConnectionSpec SensorDatabase(PluginContext &ctx);
dbaccess::ConnectionSpec ForecastDatabase(PluginContext &ctx);
// A database named by a host script: only the configured databases, or (file
// provider) a relative name inside the data folder without "..", or (server
// provider) a plain database name. Never created. Throws DatabaseError
// (Connection) for a name it refuses.
dbaccess::ConnectionSpec ScriptDatabase(PluginContext &ctx, const QString &name);

// Stored spellings of columns of a table, matched without regard to case;
// a name without a column is returned unchanged.
QStringList ResolveColumns(const QList<dbaccess::ColumnInfo> &columns, const QStringList &names);

// Keeps every writer away from the tables while it lives: the rows taken
// meanwhile wait in turn (rowsinturn.h) and go on at its end.
class SchemaChange
{
public:
    explicit SchemaChange(PluginContext &ctx);
    ~SchemaChange();
    SchemaChange(const SchemaChange &) = delete;
    SchemaChange &operator=(const SchemaChange &) = delete;

private:
    PluginContext &m_ctx;
};

// Marks a change of stored rows that keeps the writers running (thinning's
// deletes, renames): DatabaseState::RowsRewritten counts up at its start and
// its end.
class RowsRewrite
{
public:
    explicit RowsRewrite(PluginContext &ctx);
    ~RowsRewrite();
    RowsRewrite(const RowsRewrite &) = delete;
    RowsRewrite &operator=(const RowsRewrite &) = delete;

private:
    PluginContext &m_ctx;
};

// The provider's error code for the log lines ("Error #..."): the SQLite
// result code or the PostgreSQL SQLSTATE, else the error kind.
QString DbErrorNumber(const std::exception &e);

} // namespace vorlanta::db

// A date as SQL text: 'YYYY-MM-DD HH:MM:SS' (no delimiters), the form both
// providers compare and order correctly.
QString FormatSQLDate(const QDateTime &when);
// True when a table of exactly that name exists (letter case counts); any
// error logs "TableExists:" and answers false.
bool TableExists(PluginContext &ctx, dbaccess::Catalog &catalog, const QString &name);
