#pragma once
// A PostgreSQL test database whose reads of averages the server cancels, as
// a server whose administrator set a statement_timeout cancels a read that
// works past it.

#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "platform/database/session.h"
#include "support/testdatabase.h"

// Makes avg(integer) in `db` work far longer than the statement_timeout
// (2 s) set for the database, so that the server cancels every read of an
// average; the program's other statements stay quick. The context's idle
// server connections are closed: the next ones take the new settings.
inline void cancelAveragesOnTheServer(testdb::TestDatabase &db, PluginContext &ctx)
{
    auto admin = db.open();
    admin->exec(QStringLiteral("CREATE FUNCTION public.slow_step(numeric, integer) RETURNS numeric "
                               "LANGUAGE plpgsql AS $$BEGIN PERFORM pg_sleep(60); RETURN $1; END$$"));
    admin->exec(QStringLiteral("CREATE AGGREGATE public.avg(integer) (SFUNC = public.slow_step, STYPE = numeric)"));
    admin->exec(QStringLiteral("ALTER DATABASE \"%1\" SET search_path = public, pg_catalog").arg(db.name()));
    admin->exec(QStringLiteral("ALTER DATABASE \"%1\" SET statement_timeout = '2s'").arg(db.name()));
    vorlanta::db::ServerConnections(ctx).closeIdle();
}
