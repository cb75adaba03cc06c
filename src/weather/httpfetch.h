#pragma once
// One HTTP GET at a time on the plug-in's event loop: the in-process
// transfer behind every web fetch of the weather subsystem (the page
// "browser", the transfer-control slots, the station upload and the file
// downloads).
//
// Only http and https addresses are fetched: a setting that names a local
// file or another scheme could otherwise copy files of this machine into
// the web folders. The body is kept in memory up to MaxBody bytes; a larger
// answer is cut off and counts as a failure. Only a 2xx answer counts as a
// success: an error page is not a document.
//
// finished() is emitted once per transfer that ran to its end (done, failed
// or timed out); cancel() and a new start() end the transfer in flight
// without it. A failure is told in words (errorText): an answer shorter than
// the length the server announced ("cut short: 812 of 4,000 bytes"), else
// the HTTP status when the server answered otherwise than 2xx (with the
// words of setRefusalWords), else the network error, else "no answer within N seconds" for a transfer that ran
// out of time, else what the answer check found (setAnswerCheck). Never the
// address: it may carry a password.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QAbstractSocket>
#include <QNetworkReply>

#include <functional>

class QNetworkAccessManager;
class OnceRequest;

class HttpFetch : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 MaxBody = 16 * 1024 * 1024;

    explicit HttpFetch(QObject *parent = nullptr);
    ~HttpFetch() override;

    // Cancels the transfer in flight and starts a GET of `url`. A transfer
    // timeout of 0 or less means none. Throws platform::HttpError for an
    // address that is not http(s) with a host; nothing is then in flight.
    void start(const QString &url, int transferTimeoutMs = 0);
    // Ends the transfer in flight, if any, without finished().
    void cancel();
    bool isRunning() const;

    // Judges a complete 2xx answer: "" when it is what was asked for, else
    // why it is not, and the transfer then counts as failed for that
    // reason. An empty check (the default) takes every such answer. It
    // applies to the transfers started after it is set.
    using AnswerCheck = std::function<QString(const QByteArray &body, const QString &contentType)>;
    void setAnswerCheck(AnswerCheck check) { m_check = std::move(check); }
    // What an answer other than 2xx says, in words safe to log (a proxy's
    // refusal, a server's error page), for the transfers started after it
    // is set: the failure is then "HTTP status 403: <words>". None (the
    // default): the status alone.
    using AnswerWords = std::function<QString(const QByteArray &body, const QString &contentType)>;
    void setRefusalWords(AnswerWords words) { m_words = std::move(words); }

    // Sent at most once (the transfers started after it is set): Qt's
    // network layer sends a GET again by itself when its connection is cut
    // after the request and before the answer (the server may have taken
    // it already); a request whose second arrival would count twice (an
    // observation uploaded) goes through OnceRequest instead, which never
    // does, and its cut connection is a failure. Such a transfer has no
    // time limit of its own (start's is not applied): its owner gives it
    // up (the upload's UploadTimer).
    void setSentOnce(bool once) { m_sentOnce = once; }

    // The outcome of the last finished transfer.
    bool succeeded() const { return m_ok; }
    const QByteArray &body() const { return m_body; }
    QString contentType() const { return m_contentType; }
    QString errorText() const { return m_error; }
    // The address of the last transfer started, as given.
    QString address() const { return m_address; }
    // The body as text, decoded by the answer's charset (UTF-8, else
    // Latin-1, when it names none).
    QString bodyText() const;

signals:
    void finished(bool ok);

private:
    void onReadyRead();
    void onFinished();
    void onOnceFinished();
    // The outcome of a complete 2xx answer: the answer check's.
    void judgeAnswer();
    // "HTTP status 403", with the reason and the answer's words when told.
    QString statusFailure(int status, const QString &reason, const QByteArray &body, const QString &contentType) const;

    QNetworkAccessManager *m_manager;
    QPointer<QNetworkReply> m_reply;
    OnceRequest *m_once = nullptr; // made with the first transfer sent once
    QByteArray m_body;
    QString m_contentType;
    QString m_error;
    QString m_address;
    int m_transferTimeoutMs = 0;
    bool m_ok = false;
    bool m_sentOnce = false;
    AnswerCheck m_check;
    AnswerCheck m_running; // the check of the transfer in flight
    AnswerWords m_words;
    AnswerWords m_runningWords;
};

// An answer shorter than announced: "cut short: 812 of 4,000 bytes".
QString CutShortText(qint64 received, qint64 announced);

// Decodes a web answer: the charset of the content type when Qt knows it,
// else UTF-8 when the bytes are valid UTF-8, else Latin-1. A byte-order
// mark is dropped.
QString WebText(const QByteArray &bytes, const QString &contentType = QString());

// Throws platform::HttpError unless `url` is an http or https address with
// a host; returns it parsed.
QUrl CheckedWebAddress(const QString &url);

// A remote service's address: `site` (scheme, host and an optional path
// prefix, from a setting; trailing "/" ignored) followed by `path`, which
// starts with "/".
QString SiteAddress(const QString &site, const QString &path);

// The failure of a transfer given up after waiting `milliseconds`.
QString NoAnswerWithin(int milliseconds);

// A network error in words ("connection refused", "host not found");
// never a number.
QString NetworkErrorText(QNetworkReply::NetworkError error);
// A socket error in words, for the errors NetworkErrorText has no words of
// its own for ("socket access error").
QString SocketErrorWords(QAbstractSocket::SocketError error);

// Lets go of the transfer `held` points at (a reply or a socket whose
// signals `listener` takes): `held` is emptied first, then the transfer
// tells `listener` nothing more, is aborted and is deleted once the event
// loop is back. Nothing when `held` is empty.
template <class Transfer>
void DropTransfer(QPointer<Transfer> &held, QObject *listener)
{
    Transfer *transfer = held;
    if (!transfer)
        return;
    held = nullptr;
    transfer->disconnect(listener);
    transfer->abort();
    transfer->deleteLater();
}
