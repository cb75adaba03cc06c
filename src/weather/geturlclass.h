#pragma once
// The fetch object: web pages fetched without blocking the plug-in's one
// thread. A fetch is started by one call and its text is collected by a later
// call of the same operation (as a rule a minute later, from the main loop);
// until then the operation returns "", which callers read as "not yet".
//
// There is one instance, URLFetcher (CreateURLFetcher), bound to the browser
// IEObjFile and the timer IETimerFile of the hidden timer form.
//
// Transports:
// - the browser (GetURLIE, GetURLIEWait, GetURLIEImage): one page at a time;
//   a poll that finds no text restarts the load (Stop, Navigate2). The
//   30-second timer only sets the timed-out flag, which ends GetURLIEWait;
//   GetURLIE never reads it, so a late page is still delivered.
// - the download (GetURL, GetURLWait): an in-process transfer into this
//   object's temporary file under the Data folder; a poll kills a download
//   still running and starts a new one. No program is ever started: the
//   "process id" names the in-process transfer.
// - with UseInet, GetURLIE and GetURL use slot 0 of the transfer-control
//   form instead (shared with GetSpawnedURL: whichever polls first takes the
//   text).
//
// Every operation catches its own errors, logs them and returns "". Every
// transfer's outcome, and a page still loading when the 30-second timer
// fires, go to the fetch failure reports (FetchHealth).

#include "weather/httpfetch.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class FormTimer;
class WebBrowser;
class WebFileDownload;
struct PluginContext;

class GetURLClass : public QObject
{
    Q_OBJECT
public:
    // Reads the application path, makes the temporary file name
    // (<app>/Data/Vorlanta/~<digits>.txt) and creates its folders.
    explicit GetURLClass(PluginContext &ctx, QObject *parent = nullptr);
    // Stops a running download and deletes the temporary file.
    ~GetURLClass() override;

    // The browser's completion event: stores the body text of the loaded
    // document (when a browser is bound and the document has a body).
    void IEObj_DocumentComplete(QObject *pDisp, const QString &URL);
    // The controls. The timer must outlive this object or be unbound (nullptr).
    void IETimer(FormTimer *timer) { m_timer = timer; }
    void IEObject(WebBrowser *browser);
    // What the pages of GetURLIE must be (HttpFetch::setAnswerCheck), on
    // both routes; an answer that is not fails with the check's reason.
    // None (the default) takes any page.
    void setAnswerCheck(HttpFetch::AnswerCheck check) { m_check = std::move(check); }
    void IETimeout();

    QString GetURLIE(const QString &url);
    QString GetURLIEWait(const QString &url);
    void GetURLIEImage(const QString &url, const QString &file);
    QString GetURL(const QString &url);
    QString GetURLWait(const QString &url);

    // For tests: the temporary file and the id of the running download.
    QString temporaryFile() const { return m_tempFile; }
    qint32 downloadProcessId() const { return m_processId; }

signals:
    // IETimeout ran (ends a GetURLIEWait).
    void timedOut();

private:
    void KillPriorGetURL();
    bool IsProcessRunning(qint32 processId) const;
    bool KillProcess(WebFileDownload &download);

    QString inetPoll(const QString &url);
    // `check` judges the page's answer (HttpFetch::setAnswerCheck).
    void navigate(const QString &url, HttpFetch::AnswerCheck check = {});
    QString takeResult();
    void startDownload(const QString &url);
    void writeWeatherDebugFile(const QString &text);

    PluginContext &m_ctx;
    qint32 m_processId = 0;
    QString m_tempFile;
    QString m_result;
    FormTimer *m_timer = nullptr;
    bool m_timedOut = false;
    HttpFetch::AnswerCheck m_check;
    QString m_appPath;
    QPointer<WebBrowser> m_browser;
    std::unique_ptr<WebFileDownload> m_download;
    qint32 m_lastProcessId = 0;
};

// Start-up: creates URLFetcher, with the browser IEObjFile (made here) and,
// when the timer form is loaded, its timer IETimerFile and the form's
// forwarders of both timers. The browser route cannot load a page without
// that timer, so start-up loads the form first. Errors are logged
// "GetURLClass Initialze".
void CreateURLFetcher(PluginContext &ctx);

// The form's forwarders.
void IEObjFile_DocumentComplete(PluginContext &ctx, QObject *pDisp, const QString &URL);
// Disables IETimerFile; unless shutting down, tells URLFetcher of the time-out.
void IETimerFile_Timer(PluginContext &ctx);
// The second fetch object is never made: only disables IETimerImage.
void IETimerImage_Timer(PluginContext &ctx);
