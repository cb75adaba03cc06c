/*
 * Delivers a page's text across separate calls on one event-loop thread: a call hands over text
 * that has already arrived, or starts a request and returns an empty string. Three routes feed it:
 * slot 0 of the transfer controls, the browser, whose completion event fills m_result, and a
 * download into a temporary file. The two Wait methods serve nested event loops until their route
 * ends or a time bound passes. A browser fetch needs both IEObject and IETimer called first;
 * CreateURLFetcher does that wiring and routes the completion and timer events back to the object.
 */
#include "weather/geturlclass.h"

#include "core/commandtimerform.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "weather/fetchfiles.h"
#include "weather/fetchhealth.h"
#include "weather/nwsxml.h"
#include "weather/tcpclient.h"
#include "weather/webbrowser.h"
#include "weather/webfiledownload.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <charconv>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcWeatherFetch)

namespace {

// One bound for three uses that must agree: the timer interval, the deadline in GetURLIEWait and
// the reported failure text ("no answer within 30 seconds").
constexpr int kBrowserTimeoutMs = 30000;
// Each round of GetURLWait waits at most 1000 ms, so 60 rounds bound it at about a minute.
constexpr int kWaitRounds = 60;

// The digits of a random number in [0, 1) as the shortest single-precision
// text, separators removed ("0.5" gives "05").
QString randomDigits()
{
    const float draw = float(QRandomGenerator::global()->generateDouble());
    char buffer[32];
    // to_chars writes no terminating null, so the length must come from the returned end pointer.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, draw).ptr;
    QString text = QString::fromLatin1(buffer, end - buffer);
    return text.remove(u'.').remove(u',');
}

// Serves the event loop until `sender` emits `signal` or `ms` milliseconds
// have passed, whichever comes first.
template <typename Sender, typename Signal>
void yieldFor(Sender *sender, Signal signal, int ms)
{
    QEventLoop loop;
    // The loop is the timer's context object, so a shot still pending when the signal comes first
    // is dropped with the loop.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (sender)
        QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

GetURLClass::GetURLClass(PluginContext &ctx, QObject *parent) : QObject(parent), m_ctx(ctx)
{
    // Errors stay inside the constructor. Without ctx.hs both paths remain empty, which the
    // destructor tests before it deletes the file.
    try {
        if (!ctx.hs)
            throw VbError(VbError::ObjectNotSet);
        m_appPath = ctx.hs->GetAppPath();
        m_tempFile = m_appPath + QStringLiteral("/Data/Vorlanta/~") + randomDigits() + QStringLiteral(".txt");
        CreateFolders(ctx, m_tempFile);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("GetURLClass Initialze"), e);
    }
}

GetURLClass::~GetURLClass()
{
    // The transfer is ended before its target file is deleted below.
    if (m_download)
        m_download->Terminate();
    m_download.reset();
    // An exception leaving a destructor would end the program, so a file that cannot be deleted is
    // only logged.
    try {
        if (!m_tempFile.isEmpty())
            DeleteIfPresent(m_tempFile);
    } catch (const std::exception &e) {
        qCWarning(lcWeatherFetch) << "temporary file left:" << e.what();
    }
}

void GetURLClass::IEObj_DocumentComplete(QObject *, const QString &)
{
    if (!m_browser)
        return;
    // Reported before the body is read, so the outcome is recorded even when BodyInnerText throws;
    // m_result then keeps its earlier value.
    ReportFetch(m_ctx, m_browser->transfer());
    try {
        m_result = m_browser->BodyInnerText();
    } catch (const platform::PlatformError &e) {
        if (m_ctx.settings.DebugLog)
            LogMessage(m_ctx, kLogSource,
                       QStringLiteral("IEObj Timer is ") + (m_timer ? QStringLiteral("Timer") : QStringLiteral("Nothing")),
                       e);
    }
}

void GetURLClass::IEObject(WebBrowser *browser)
{
    // Not owned. The member is a QPointer, so it turns null when the browser is destroyed, and the
    // users of m_browser test for that.
    m_browser = browser;
}

void GetURLClass::IETimeout()
{
    // The page may still come (a late page is delivered), but a source this
    // slow is reported.
    if (m_browser && m_browser->Busy())
        ReportFetchFailure(m_ctx, m_browser->LocationURL(), NoAnswerWithin(kBrowserTimeoutMs));
    // Set before the signal, because GetURLIEWait tests the flag again once the signal has ended
    // its inner loop.
    m_timedOut = true;
    emit timedOut();
}

QString GetURLClass::takeResult()
{
    // Emptying m_result makes each text go out once; the next poll finds nothing and starts a new
    // load.
    return std::exchange(m_result, QString());
}

// Slot 0 of the transfer controls: its text once, else a (re)started request.
QString GetURLClass::inetPoll(const QString &url)
{
    // A reference, so that handing the text over also empties the shared slot.
    QString &delivered = m_ctx.weather.InetResult[0];
    if (!delivered.isEmpty())
        return std::exchange(delivered, QString());
    TCPClientForm(m_ctx).GetURL(0, url, QString(), m_check);
    return QString();
}

void GetURLClass::navigate(const QString &url, HttpFetch::AnswerCheck check)
{
    // Both controls are required; the callers catch and log this error.
    if (!m_timer || !m_browser)
        throw VbError(VbError::ObjectNotSet);
    m_timer->setInterval(kBrowserTimeoutMs);
    m_timer->setEnabled(true);
    m_browser->Stop();
    // Replaced for each page: the callers that pass no check thereby clear the one an earlier
    // GetURLIE set.
    m_browser->setAnswerCheck(std::move(check));
    m_browser->Navigate2(url);
}

void GetURLClass::writeWeatherDebugFile(const QString &text)
{
    const QString path = m_appPath + QStringLiteral("/Data/Vorlanta/Weather.txt");
    // With DebugLog on this runs for each GetURLIE poll that gets this far, so the file holds the
    // latest poll's text alone, empty when nothing had arrived.
    DeleteIfPresent(path);
    WriteWholeFile(path, text.toUtf8());
}

QString GetURLClass::GetURLIE(const QString &url)
{
    QString result;
    // Goes into the log entry: 1 is the transfer-control route, 2 the browser, 3 the debug file.
    int step = 1;
    try {
        if (m_ctx.settings.UseInet) {
            result = inetPoll(url);
        } else {
            step = 2;
            if (!m_result.isEmpty())
                result = takeResult();
            else
                navigate(url, m_check);
        }
        step = 3;
        if (m_ctx.settings.DebugLog)
            writeWeatherDebugFile(result);
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral("GetURLIE"), e, step);
    }
    // Text already taken in step 1 or 2 is still returned when only the debug file failed.
    return result;
}

QString GetURLClass::GetURLIEWait(const QString &url)
{
    try {
        // A text already waiting ends the call here, and url is not loaded.
        if (!m_result.isEmpty())
            return takeResult();
        // A flag left over from an earlier time-out would end the loop below before its first
        // round.
        m_timedOut = false;
        navigate(url);
        // The timer's tick is the time-out; the deadline is the same bound for
        // when no tick comes (the form skips it while shutting down).
        const QDeadlineTimer deadline(kBrowserTimeoutMs);
        // The nested loop serves other events too, which may destroy the browser; the loop
        // condition then sees null.
        QPointer<WebBrowser> browser = m_browser;
        // Everything is tested again after each wake-up. Busy() turning false also ends the wait
        // for a page that finished without text, and a wake-up that settles nothing costs another
        // round with the time left: 18000 ms after 12 seconds.
        while (m_result.isEmpty() && !m_timedOut && browser && browser->Busy() && !deadline.hasExpired()) {
            QEventLoop loop;
            QTimer::singleShot(int(qMax<qint64>(1, deadline.remainingTime())), &loop, &QEventLoop::quit);
            connect(this, &GetURLClass::timedOut, &loop, &QEventLoop::quit);
            connect(browser.data(), &WebBrowser::DocumentComplete, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // Still empty after a time-out, so the caller gets "".
        return takeResult();
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral("GetURLIEWait"), e);
    }
    return QString();
}

void GetURLClass::GetURLIEImage(const QString &url, const QString &)
{
    try {
        m_timedOut = false;
        navigate(url);
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral("GetURLIEImage"), e);
    }
}

void GetURLClass::startDownload(const QString &url)
{
    const qint32 id = ++m_lastProcessId;
    m_download = std::make_unique<WebFileDownload>(id, url, m_tempFile);
    WebFileDownload *download = m_download.get();
    // The raw pointer is valid in the lambda because the download itself is the sender.
    connect(download, &WebFileDownload::ended, this, [this, download] { ReportFetch(m_ctx, download->transfer()); });
    // Assigned only once the transfer object exists; if making it throws, no new id is recorded.
    m_processId = id;
}

QString GetURLClass::GetURL(const QString &url)
{
    int step = 1;
    try {
        if (m_ctx.settings.UseInet)
            return inetPoll(url);
        step = 2;
        // Runs before the file test and also drops the object of a download that has ended; the
        // file it left is picked up next.
        KillPriorGetURL();
        if (QFileInfo::exists(m_tempFile)) {
            step = 3;
            const QString text = ReadWholeText(m_tempFile);
            // Deleted once read, so the text is delivered once: one poll starts the download, a
            // later one returns its text, the one after that starts again.
            DeleteIfPresent(m_tempFile);
            return text;
        }
        step = 4;
        startDownload(url);
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral("GetURL"), e, step);
    }
    return QString();
}

QString GetURLClass::GetURLWait(const QString &url)
{
    try {
        KillPriorGetURL();
        // A file from an earlier download must not be taken for this one's answer.
        DeleteIfPresent(m_tempFile);
        startDownload(url);
        // The transfer runs on this thread, so the wait serves the event loop
        // (a blocked thread would never see it end).
        for (int round = 0; round < kWaitRounds; ++round) {
            QPointer<WebFileDownload> download = m_download.get();
            // Tested before the wait, since a finished download sends no further signal, and again
            // after it, so the text is returned as soon as the transfer ends.
            if (IsProcessRunning(m_processId))
                yieldFor(download.data(), &WebFileDownload::ended, 1000);
            if (!IsProcessRunning(m_processId))
                return QFileInfo::exists(m_tempFile) ? ReadWholeText(m_tempFile) : QString();
        }
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral("GetURLWait"), e);
    }
    // After the last round a download still running is left alone; the next KillPriorGetURL ends
    // it.
    return QString();
}

void GetURLClass::KillPriorGetURL()
{
    try {
        if (m_processId == 0 || !m_download || m_download->ProcessID() != m_processId)
            return;
        // The result is ignored on purpose: a download that had already ended is dropped as well.
        KillProcess(*m_download);
        m_processId = 0;
        m_download.reset();
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral("KillPriorGetURL"), e);
    }
}

bool GetURLClass::IsProcessRunning(qint32 processId) const
{
    // Status 0 counts as running, other values as ended. Comparing ids keeps an old id from
    // matching a newer download.
    return processId != 0 && m_download && m_download->ProcessID() == processId && m_download->status() == 0;
}

bool GetURLClass::KillProcess(WebFileDownload &download)
{
    if (download.status() != 0)
        return false;
    download.Terminate();
    return true;
}

void CreateURLFetcher(PluginContext &ctx)
{
    WeatherState &w = ctx.weather;
    // The browser is made and connected once; a second call here replaces only the fetcher.
    if (!w.IEObjFile) {
        w.IEObjFile.reset(new WebBrowser);
        // The handler looks up URLFetcher when the event comes, so a replaced fetcher receives it
        // without a new connection.
        QObject::connect(w.IEObjFile.get(), &WebBrowser::DocumentComplete, w.IEObjFile.get(),
                         [&ctx](QObject *pDisp, const QString &URL) { IEObjFile_DocumentComplete(ctx, pDisp, URL); });
    }
    w.URLFetcher.reset(new GetURLClass(ctx));
    w.URLFetcher->IEObject(w.IEObjFile.get());
    // The weather cycle fetches the service's forecast and observation
    // documents through it: anything else is a failed fetch.
    w.URLFetcher->setAnswerCheck(WeatherDocumentFailure);
    if (CommAndTimerForm *form = ctx.core.CommAndTimer.get()) {
        w.URLFetcher->IETimer(&form->IETimerFile);
        form->IETimerFile.onTick([&ctx] { IETimerFile_Timer(ctx); });
        form->IETimerImage.onTick([&ctx] { IETimerImage_Timer(ctx); });
    }
}

void IEObjFile_DocumentComplete(PluginContext &ctx, QObject *pDisp, const QString &URL)
{
    if (ctx.weather.URLFetcher)
        ctx.weather.URLFetcher->IEObj_DocumentComplete(pDisp, URL);
}

void IETimerFile_Timer(PluginContext &ctx)
{
    // Disabled at the first tick, so each navigate yields at most one time-out.
    if (CommAndTimerForm *form = ctx.core.CommAndTimer.get())
        form->IETimerFile.setEnabled(false);
    if (!ctx.core.ShuttingDown && ctx.weather.URLFetcher)
        ctx.weather.URLFetcher->IETimeout();
}

void IETimerImage_Timer(PluginContext &ctx)
{
    if (CommAndTimerForm *form = ctx.core.CommAndTimer.get())
        form->IETimerImage.setEnabled(false);
}

void WeatherFetchDeleter::operator()(GetURLClass *object) const
{
    // Deleted here, where the full class definitions are included; deleting a type that is only
    // forward-declared would not run its destructor.
    delete object;
}

void WeatherFetchDeleter::operator()(WebBrowser *object) const
{
    delete object;
}

void WeatherFetchDeleter::operator()(WebFileDownload *object) const
{
    delete object;
}
