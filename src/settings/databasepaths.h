#pragma once
// Where the configured databases are, as the settings load and the database
// layer both derive it from the settings: the data folder of file databases,
// a configured name completed to its file, and the connection prefix the
// database log lines show (a file database, or a server while UseSQL is on).

#include <QString>

struct PluginContext;

namespace vorlanta::db {

// <app>/Data
QString DataFolder(PluginContext &ctx);
// A configured database name as the file provider opens it: unchanged when
// absolute, else inside the data folder. Server names are returned as they are.
QString CompleteDatabasePath(PluginContext &ctx, const QString &name);

} // namespace vorlanta::db

// The connection prefix shown in log lines; the settings load derives it from
// UseSQL and SQLSource.
QString MakeConnectionPrefix(bool useSQL, const QString &sqlSource);
