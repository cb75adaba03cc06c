#include "weather/spawnedfetch.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "weather/fetchfiles.h"
#include "weather/fetchhealth.h"
#include "weather/imageinfo.h"
#include "weather/tcpclient.h"
#include "weather/webfiledownload.h"

#include <QFileInfo>
#include <utility>

namespace {

constexpr qint16 kPollsBeforeRestart = 5;

using Download = std::unique_ptr<WebFileDownload, WeatherFetchDeleter>;

// A download reports its outcome when it ends by itself.
void startDownload(PluginContext &ctx, Download &exec, const QString &url, const QString &file,
                   HttpFetch::AnswerCheck check = {})
{
    exec.reset(new WebFileDownload(0, url, file, std::move(check)));
    WebFileDownload *download = exec.get();
    QObject::connect(download, &WebFileDownload::ended, download,
                     [&ctx, download] { ReportFetch(ctx, download->transfer()); });
}

// A download that is still running and has had fewer than six such polls
// is left to run (true). One polled a sixth time is terminated and dropped.
bool stillWaiting(Download &exec, qint16 &polls)
{
    if (!exec || exec->status() != 0)
        return false;
    if (++polls <= kPollsBeforeRestart)
        return true;
    exec->Terminate();
    polls = 0;
    exec.reset();
    return false;
}

} // namespace

QString GetSpawnedURL(PluginContext &ctx, const QString &url)
{
    WeatherState &w = ctx.weather;
    int step = 1;
    try {
        if (QFileInfo::exists(w.SpawnedURLFile)) {
            const QString text = ReadWholeText(w.SpawnedURLFile);
            DeleteIfPresent(w.SpawnedURLFile);
            return text;
        }
        step = 2;
        if (stillWaiting(w.SpawnedURLExec, w.SpawnedURLPolls))
            return QString();
        step = 3;
        QString result;
        if (ctx.settings.UseInet) {
            if (!w.InetResult[0].isEmpty())
                result = std::exchange(w.InetResult[0], QString());
            else
                TCPClientForm(ctx).GetURL(0, url, QString());
        } else {
            startDownload(ctx, w.SpawnedURLExec, url, ConfinedOutputFile(ctx, w.SpawnedURLFile));
        }
        w.SpawnedURLPolls = 0;
        return result;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("GetSpawnedURL"), e, step);
    }
    return QString();
}

void GetSpawnedImage(PluginContext &ctx, const QString &url, const QString &file)
{
    WeatherState &w = ctx.weather;
    int step = 1;
    try {
        if (stillWaiting(w.SpawnedImageExec, w.SpawnedImagePolls))
            return;
        step = 2;
        // A page where the image was expected (a 200 with an error page) is
        // refused: the image saved last stays on the forecast page.
        if (ctx.settings.UseInet)
            TCPClientForm(ctx).GetURL(1, url, file, ImageAnswerFailure);
        else
            startDownload(ctx, w.SpawnedImageExec, url, ConfinedOutputFile(ctx, file), ImageAnswerFailure);
        step = 3;
        w.SpawnedImagePolls = 0;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("GetSpawnedImage"), e, step);
    }
}
