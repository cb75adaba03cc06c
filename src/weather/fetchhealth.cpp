/*
 * Turns the outcome of a transfer into at most one log line. ReportFetch passes it to the failure
 * or the answer reporter, and both find their entry in ctx.weather.FetchHealth by FetchSourceName,
 * so addresses that differ only in their query share one count. An entry lasts from the first
 * failure to the next answer.
 */
#include "weather/fetchhealth.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "weather/httpfetch.h"

#include <QUrl>

namespace {
}

QString FetchSourceName(const QString &url)
{
    const QUrl address(url.trimmed(), QUrl::TolerantMode);
    if (!address.isValid())
        return QStringLiteral("(unreadable address)");
    return address.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

bool ReportFetchFailure(PluginContext &ctx, const QString &url, const QString &failure)
{
    const QString source = FetchSourceName(url);
    FetchSourceHealth &health = ctx.weather.FetchHealth[source];
    ++health.failures;
    if (health.failure == failure)
        return false;
    QString line = QStringLiteral("Web fetch of %1 failed: %2").arg(source, failure);
    // The count runs on across changes: two timeouts and then a 404 make 3 failures, logged as
    // "after 2 failures" with the timeout text. The old text is therefore read before it is
    // replaced.
    if (health.failures > 1)
        line += QStringLiteral(" (after %1 failures: %2)").arg(QString::number(health.failures - 1), health.failure);
    LogMessage(ctx, kLogSource, line);
    health.failure = failure;
    return true;
}

void ReportFetchAnswer(PluginContext &ctx, const QString &url)
{
    const auto found = ctx.weather.FetchHealth.find(FetchSourceName(url));
    if (found == ctx.weather.FetchHealth.end())
        return;
    if (found->failures > 0)
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Web fetch of %1 answers again after %2 failures")
                       .arg(found.key(), QString::number(found->failures)));
    // Erased last because the log line reads the entry; a later failure counts from 1 again.
    ctx.weather.FetchHealth.erase(found);
}

void ReportFetch(PluginContext &ctx, const HttpFetch &fetch)
{
    if (fetch.succeeded())
        ReportFetchAnswer(ctx, fetch.address());
    else
        ReportFetchFailure(ctx, fetch.address(), fetch.errorText());
}
