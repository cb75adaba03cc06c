#include "core/logging.h"

#include "core/plugincontext.h"

void LogMessage(PluginContext &ctx, const QString &source, const QString &text)
{
    if (source == QLatin1String("Vorlanta Debug") || !ctx.hs)
        return;
    ctx.hs->writelog(source, text);
}

void LogMessage(PluginContext &ctx, const QString &source, const QString &text,
                const std::exception &pending, int step)
{
    LogMessage(ctx, source, text + QStringLiteral(" on line %1 %2").arg(step).arg(QString::fromUtf8(pending.what())));
}
