/*
 * Derives the database paths and the log-line prefix from the settings as text alone: no file is
 * touched, so a missing folder or database goes unnoticed here.
 */
#include "settings/databasepaths.h"

#include "core/plugincontext.h"

#include <QDir>

namespace vorlanta::db {

QString DataFolder(PluginContext &ctx)
{
    return QDir(ctx.hs->GetAppPath()).filePath(QStringLiteral("Data"));
}

QString CompleteDatabasePath(PluginContext &ctx, const QString &name)
{
    // An empty name stays empty; joined, it would name the data folder itself.
    if (ctx.settings.UseSQL || name.isEmpty() || QDir::isAbsolutePath(name))
        return name;
    return QDir(DataFolder(ctx)).filePath(name);
}

} // namespace vorlanta::db

QString MakeConnectionPrefix(bool useSQL, const QString &sqlSource)
{
    if (useSQL)
        return QStringLiteral("Provider = QPSQL; Data Source =") + sqlSource + QStringLiteral("; Initial Catalog=");
    return QStringLiteral("Provider = QSQLITE; Data Source=");
}
