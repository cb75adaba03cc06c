#include "weather/tcpclient.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "weather/fetchfiles.h"
#include "weather/fetchhealth.h"
#include "weather/secretmask.h"
#include "weather/wuupload.h"

#include <QUrl>

TCPClient::TCPClient(PluginContext &ctx, QObject *parent) : QObject(parent), m_ctx(ctx)
{
    // An upload arriving twice would count its observation twice: one cut
    // during it is a failure, and the next upload carries the newer one.
    m_WUInet.setSentOnce(true);
    connect(&m_WUInet, &HttpFetch::finished, this, [this] {
        m_uploadTimer.setEnabled(false);
        if (m_WUInet.succeeded()) {
            ReportFetchAnswer(m_ctx, m_WUInet.address());
            reportReplaced();
        } else if (ReportFetchFailure(m_ctx, m_WUInet.address(), m_WUInet.errorText())) {
            reportReplaced();
        }
    });
    // The limit is a deadline: never ticked early, as a coarse timer may.
    m_uploadTimer.setTimerType(Qt::PreciseTimer);
    m_uploadTimer.onTick([this] { UploadTimer_Timer(); });
    for (int slot = 0; slot < 2; ++slot) {
        connect(m_inet1.at(slot), &HttpFetch::finished, this, [this, slot](bool ok) {
            ReportFetch(m_ctx, *m_inet1.at(slot));
            Inet1_StateChanged(slot, ok ? icResponseCompleted : icError);
        });
        InetTimer(slot).onTick([this, slot] { InetTimer_Timer(slot); });
    }
}

void TCPClient::SendWUData(const QString &url)
{
    try {
        // An upload still waiting is given up for this one, which carries
        // the newer observation: nothing failed, so nothing is counted or
        // told as a failure. The time limit goes on running from the oldest
        // upload still unanswered: uploads come with the rows, with a board
        // one a cycle (a Temp08's every 10-17 s), and a limit restarted by
        // each of them would never run out for a station that stays
        // silent. One whose limit has run out (its tick not handled yet) is
        // a failure, not a replaced upload.
        if (m_WUInet.isRunning() && m_uploadDeadline.hasExpired())
            UploadTimer_Timer();
        const bool waiting = replaceUpload();
        // The password as typed, which the service reads from its
        // form-encoded item ("+" a blank), and the proxy's sign-in the
        // request may carry: never in a reason logged.
        QStringList secrets{FormQueryValue(url, QStringLiteral("PASSWORD"))};
        secrets += ProxySecrets(QUrl(url.trimmed(), QUrl::TolerantMode));
        m_WUInet.setAnswerCheck([secrets](const QByteArray &body, const QString &contentType) {
            return WUAnswerFailure(body, contentType, secrets);
        });
        // A refusal (the service's error status, a proxy's) is told with its
        // words, masked as the service's own.
        m_WUInet.setRefusalWords([secrets](const QByteArray &body, const QString &contentType) {
            return WUAnswerWords(body, contentType, secrets);
        });
        m_WUInet.start(url);
        if (!waiting)
            startUploadLimit();
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral("SendWUData"), e);
    }
}

void TCPClient::GetURL(qint16 slot, const QString &url, const QString &file, HttpFetch::AnswerCheck check)
{
    try {
        if (slot != 0 && slot != 1)
            throw VbError(VbError::SubscriptOutOfRange);
        m_outputFile[slot] = slot == 1 ? ConfinedOutputFile(m_ctx, file) : file;
        m_ctx.weather.InetResult[slot].clear();
        FormTimer &timer = InetTimer(slot);
        timer.setEnabled(false);
        timer.setInterval(InetTimeoutMs);
        timer.setEnabled(true);
        m_inet1[slot]->cancel();
        m_inet1[slot]->setAnswerCheck(std::move(check));
        m_inet1[slot]->start(url);
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral("TCPClient GetURL%1 %2").arg(slot).arg(url), e);
    }
}

void TCPClient::Inet1_StateChanged(int slot, int state)
{
    if (state != icResponseCompleted)
        return;
    try {
        if (slot == 1) {
            storeFile();
        } else {
            m_timer0.setEnabled(false);
            storeText();
        }
    } catch (const std::exception &e) {
        if (m_ctx.settings.DebugLog)
            LogMessage(m_ctx, QString::fromLatin1(kDebugSource), QStringLiteral("Inet State_Changed %1").arg(slot), e);
    }
}

void TCPClient::storeText()
{
    m_ctx.weather.InetResult[0] = m_slot0.bodyText();
}

void TCPClient::storeFile()
{
    WriteWholeFile(m_outputFile[1], m_slot1.body());
}

void TCPClient::InetTimer_Timer(int slot)
{
    HttpFetch &transfer = *m_inet1.at(slot);
    if (transfer.isRunning())
        ReportFetchFailure(m_ctx, transfer.address(), NoAnswerWithin(InetTimeoutMs));
    transfer.cancel();
    InetTimer(slot).setEnabled(false);
}

void TCPClient::UploadTimer_Timer()
{
    const QString reason = NoAnswerWithin(int(m_uploadLimit.count()));
    if (m_WUInet.isRunning() && m_replacedSinceLimit) {
        // The limit ran out for an upload since replaced: the silence is
        // told and counted, but the upload out now carries the newest
        // observation, perhaps sent a moment ago, and is not given up
        // before it could reach the station: the next limit runs for it.
        m_uploadTimer.setEnabled(false);
        if (ReportFetchFailure(m_ctx, m_WUInet.address(), reason))
            reportReplaced();
        startUploadLimit();
        return;
    }
    giveUpUpload(reason);
}

void TCPClient::startUploadLimit()
{
    m_replacedSinceLimit = false;
    m_uploadDeadline.setRemainingTime(m_uploadLimit);
    m_uploadTimer.setInterval(int(m_uploadLimit.count()));
    m_uploadTimer.setEnabled(true);
}

void TCPClient::giveUpUpload(const QString &reason)
{
    m_uploadTimer.setEnabled(false);
    if (!m_WUInet.isRunning())
        return;
    m_WUInet.cancel();
    if (ReportFetchFailure(m_ctx, m_WUInet.address(), reason))
        reportReplaced();
}

bool TCPClient::replaceUpload()
{
    if (!m_WUInet.isRunning())
        return false;
    m_WUInet.cancel();
    ++m_replaced;
    m_replacedSinceLimit = true;
    return true;
}

void TCPClient::reportReplaced()
{
    if (m_replaced == 0)
        return;
    LogMessage(m_ctx, kLogSource,
               QStringLiteral("Web fetch of %1: %2 replaced by a newer observation before an answer came")
                   .arg(FetchSourceName(m_WUInet.address()),
                        m_replaced == 1 ? QStringLiteral("1 upload") : QStringLiteral("%1 uploads").arg(m_replaced)));
    m_replaced = 0;
}

TCPClient &TCPClientForm(PluginContext &ctx)
{
    if (!ctx.weather.TCPClientForm)
        ctx.weather.TCPClientForm.reset(new TCPClient(ctx));
    return *ctx.weather.TCPClientForm;
}

void WeatherFetchDeleter::operator()(TCPClient *object) const
{
    delete object;
}
