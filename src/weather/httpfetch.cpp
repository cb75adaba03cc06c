/*
 * Runs one web fetch at a time on the event loop and reduces it to a body, a content type, a
 * success flag and a failure text in plain words. start clears the previous results and sends the
 * request through QNetworkAccessManager or, when m_sentOnce is set, through OnceRequest. Each
 * route has its own finishing slot, which lets the optional check judge a successful answer,
 * empties the body on failure and then emits finished. The free functions check addresses, word
 * errors and decode bytes; bodyText applies the decoding to the stored answer.
 */
#include "weather/httpfetch.h"

#include "platform/errors.h"
#include "weather/oncerequest.h"

#include <QLocale>
#include <QMetaEnum>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

Q_LOGGING_CATEGORY(lcWeatherFetch, "vorlanta.weather.fetch", QtInfoMsg)

QUrl CheckedWebAddress(const QString &url)
{
    const QUrl address(url.trimmed(), QUrl::TolerantMode);
    const QString scheme = address.scheme().toLower();
    // A bare "forecast.xml" has no scheme and is refused. The message leaves out user info and
    // query, since either can hold a password and the text may be logged.
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || address.host().isEmpty())
        throw platform::HttpError(QStringLiteral("Not a web address: ") + address.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    return address;
}

QString SiteAddress(const QString &site, const QString &path)
{
    QString base = site.trimmed();
    // Trailing slashes go because path is expected to bring its own: a site ending in "//" plus
    // "/a" gives a single slash between them.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + path;
}

QString NoAnswerWithin(int milliseconds)
{
    // Whole seconds, rounded down: 30000 gives "30 seconds", 1500 gives "1 second".
    const int seconds = milliseconds / 1000;
    return QStringLiteral("no answer within %1 %2").arg(seconds).arg(seconds == 1 ? QLatin1String("second") : QLatin1String("seconds"));
}

QString CutShortText(qint64 received, qint64 announced)
{
    // A fixed locale keeps the message the same on every system: 1234567 reads "1,234,567".
    const QLocale english(QLocale::English);
    return QStringLiteral("cut short: %1 of %2 bytes").arg(english.toString(received), english.toString(announced));
}

namespace {

// An error's name in words: "ContentAccessDenied" reads "content access
// denied", "SocketAccessError" "socket access error".
QString enumWords(const char *key)
{
    // valueToKey returns null for a number the enumeration does not name.
    if (!key)
        return QStringLiteral("unknown network failure");
    QString words;
    for (const char *c = key; *c; ++c) {
        // A space goes before each capital except the first letter, which would otherwise give a
        // leading blank.
        if (QChar::isUpper(uchar(*c)) && c != key)
            words += QLatin1Char(' ');
        words += QChar(QChar::toLower(uchar(*c)));
    }
    return words;
}

} // namespace

QString NetworkErrorText(QNetworkReply::NetworkError error)
{
    struct Words { QNetworkReply::NetworkError error; const char *text; };
    static constexpr Words words[] = {
        {QNetworkReply::ConnectionRefusedError, "connection refused"},
        {QNetworkReply::RemoteHostClosedError, "connection closed by the server"},
        {QNetworkReply::HostNotFoundError, "host not found"},
        {QNetworkReply::TimeoutError, "connection timed out"},
        {QNetworkReply::OperationCanceledError, "transfer cancelled"},
        {QNetworkReply::SslHandshakeFailedError, "secure connection failed"},
        {QNetworkReply::TemporaryNetworkFailureError, "network unavailable"},
        {QNetworkReply::NetworkSessionFailedError, "network unavailable"},
        {QNetworkReply::TooManyRedirectsError, "too many redirects"},
        {QNetworkReply::InsecureRedirectError, "redirect from https to http refused"},
        {QNetworkReply::ProxyConnectionRefusedError, "proxy refused the connection"},
        {QNetworkReply::ProxyConnectionClosedError, "proxy closed the connection"},
        {QNetworkReply::ProxyNotFoundError, "proxy not found"},
        {QNetworkReply::ProxyTimeoutError, "proxy timed out"},
        {QNetworkReply::ProxyAuthenticationRequiredError, "proxy asks for a login"},
        {QNetworkReply::ProtocolUnknownError, "unknown protocol"},
        {QNetworkReply::ProtocolFailure, "garbled answer"},
    };
    for (const Words &w : words)
        if (w.error == error)
            return QString::fromLatin1(w.text);
    // Errors outside the table fall back on Qt's own name: UnknownServerError reads "unknown
    // server error".
    return enumWords(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

QString SocketErrorWords(QAbstractSocket::SocketError error)
{
    return enumWords(QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error));
}

QString WebText(const QByteArray &bytes, const QString &contentType)
{
    // Captures the name up to a quote, semicolon or blank, so charset="ISO-8859-1" yields
    // ISO-8859-1.
    static const QRegularExpression charsetPattern(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charsetPattern.match(contentType);
    if (match.hasMatch()) {
        QStringDecoder decoder(match.captured(1).toLatin1().constData(), QStringDecoder::Flag::Stateless);
        // The announced charset is used only if Qt knows it and the bytes decode without error;
        // otherwise the attempt is discarded and UTF-8 is tried below.
        if (decoder.isValid()) {
            QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // Latin-1 comes last because it accepts any byte: a lone E9 is invalid UTF-8 but reads as "é"
    // here.
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    // A byte order mark still in the text is removed, so that the text begins with the document
    // itself.
    return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
}

HttpFetch::HttpFetch(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
}

HttpFetch::~HttpFetch()
{
    cancel();
}

void HttpFetch::start(const QString &url, int transferTimeoutMs)
{
    // Comes first, so that an earlier transfer cannot write into the results cleared below.
    cancel();
    m_body.clear();
    m_contentType.clear();
    m_error.clear();
    m_ok = false;
    m_address = url;
    m_transferTimeoutMs = transferTimeoutMs;
    // The check and the wording function are copied for this transfer; setting others while it
    // runs affects only the next start.
    m_running = m_check;
    m_runningWords = m_words;
    // Throws for a bad address before anything is sent. The old results are cleared by then, so
    // the object is left empty and idle, and finished is not emitted.
    const QUrl address = CheckedWebAddress(url);
    if (m_sentOnce) {
        // Made at first use and kept, so its signal is connected only once.
        if (!m_once) {
            m_once = new OnceRequest(MaxBody, this);
            connect(m_once, &OnceRequest::finished, this, &HttpFetch::onOnceFinished);
        }
        m_once->start(address);
        return;
    }
    QNetworkRequest request(address);
    // Zero or less sets no limit here. The same number decides in onFinished whether a
    // cancellation is worded as a time-out.
    if (transferTimeoutMs > 0)
        request.setTransferTimeout(transferTimeoutMs);
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpFetch::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpFetch::onFinished);
}

bool HttpFetch::isRunning() const
{
    return m_reply != nullptr || (m_once && m_once->isRunning());
}

void HttpFetch::cancel()
{
    if (m_once)
        m_once->abort();
    DropTransfer(m_reply, this);
}

void HttpFetch::onReadyRead()
{
    if (!m_reply)
        return;
    m_body += m_reply->readAll();
    // Tested after each portion, so an oversized answer is stopped while it arrives; exactly
    // MaxBody bytes still pass. m_ok is already false from start, and the transfer is dropped
    // before finished is emitted.
    if (m_body.size() > MaxBody) {
        m_error = QStringLiteral("answer larger than %1 bytes").arg(MaxBody);
        m_body.clear();
        DropTransfer(m_reply, this);
        qCWarning(lcWeatherFetch) << "fetch cut off:" << m_error;
        emit finished(false);
    }
}

void HttpFetch::onFinished()
{
    // Kept in a local because m_reply is cleared below while the reply is still needed for its
    // status, headers and error.
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    // Collects bytes that came together with the end of the transfer and applies the size limit to
    // them.
    onReadyRead();
    if (!m_reply)
        return; // cut off inside onReadyRead
    // Cleared before finished is emitted, so receivers see isRunning() as false and a start from
    // their slot does not touch this reply.
    m_reply = nullptr;
    // Without an HTTP answer the attribute is missing and the status reads 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    const bool success = status >= 200 && status < 300;
    m_ok = reply->error() == QNetworkReply::NoError && success;
    // A connection that failed before the announced length arrived cut the
    // answer short, whatever status came before it: part of a document is
    // no document. (The length is compared only then: a compressed answer
    // announces the length of what was sent, not of what it unpacks to.)
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    // With status 200, 5000 bytes announced and 3200 received when the connection fails, the text
    // is "cut short: 3,200 of 5,000 bytes". A failure after all the announced bytes goes to the
    // last branch instead.
    if (success && reply->error() != QNetworkReply::NoError && announced.isValid()
        && announced.toLongLong() > m_body.size()) {
        m_ok = false;
        m_error = CutShortText(m_body.size(), announced.toLongLong());
        m_body.clear();
        qCDebug(lcWeatherFetch) << "fetch failed:" << m_error;
    } else if (m_ok) {
        judgeAnswer();
    } else {
        // Qt's error string carries the whole address, query and all (the
        // station upload's password): the failure is put in our own words.
        // A server's answer says most; Qt reports an HTTP 500 as its own
        // error number, which means nothing to a reader. cancel() detaches
        // before it aborts, so a cancellation seen here is the time limit.
        const QNetworkReply::NetworkError error = reply->error();
        // The status is preferred when it is itself the failure, as with 404. A 2xx status
        // followed by a network error falls through to the time-out or network wording.
        if (status != 0 && !success)
            m_error = statusFailure(status, QString(), m_body, m_contentType);
        else if (m_transferTimeoutMs > 0
                 && (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError))
            m_error = NoAnswerWithin(m_transferTimeoutMs);
        else
            m_error = NetworkErrorText(error);
        m_body.clear();
        qCDebug(lcWeatherFetch) << "fetch failed:" << m_error;
    }
    // Deferred, because this slot runs inside the reply's own signal.
    reply->deleteLater();
    emit finished(m_ok);
}

void HttpFetch::judgeAnswer()
{
    if (!m_running)
        return;
    // An empty string from the check means the answer is accepted; any other text becomes the
    // failure reason and turns the success around.
    m_error = m_running(m_body, m_contentType);
    if (!m_error.isEmpty()) {
        m_ok = false;
        m_body.clear();
        qCDebug(lcWeatherFetch) << "fetch failed:" << m_error;
    }
}

QString HttpFetch::statusFailure(int status, const QString &reason, const QByteArray &body,
                                 const QString &contentType) const
{
    QString text = QStringLiteral("HTTP status %1").arg(status);
    // Without a wording function nothing the server wrote enters the message, only the number.
    if (!m_runningWords)
        return text;
    // The reason is the answer's too: told only through the same words.
    const QString said = m_runningWords(reason.toUtf8(), QStringLiteral("text/plain"));
    // At most 60 characters of the reason are kept. If the function returns "Denied" for the
    // reason and "key expired" for the body, status 403 gives "HTTP status 403 Denied: key
    // expired".
    if (!said.isEmpty())
        text += QLatin1Char(' ') + said.left(60);
    const QString words = m_runningWords(body, contentType);
    return words.isEmpty() ? text : text + QStringLiteral(": ") + words;
}

void HttpFetch::onOnceFinished()
{
    const int status = m_once->status();
    m_contentType = m_once->contentType();
    const bool success = status >= 200 && status < 300;
    // All three are needed: when the tunnel was refused, the status does not count as the site's
    // success, whatever its number.
    m_ok = m_once->failure().isEmpty() && success && !m_once->tunnelRefused();
    if (m_ok) {
        m_body = m_once->body();
        judgeAnswer();
    } else {
        // The most specific cause wins: a failed transfer, then the proxy's refusal, then the
        // status. With none of these and status 0, the text is "garbled answer".
        if (!m_once->failure().isEmpty())
            m_error = m_once->failure();
        else if (m_once->tunnelRefused())
            m_error = QStringLiteral("proxy refused the tunnel: ")
                      + statusFailure(status, m_once->reason(), m_once->body(), m_contentType);
        else if (status != 0)
            m_error = statusFailure(status, QString(), m_once->body(), m_contentType);
        else
            m_error = NetworkErrorText(QNetworkReply::ProtocolFailure);
        // The failure texts above read m_once->body() directly, since m_body is filled only on
        // success in this route.
        m_body.clear();
        qCDebug(lcWeatherFetch) << "fetch failed:" << m_error;
    }
    emit finished(m_ok);
}

QString HttpFetch::bodyText() const
{
    // Decoded anew at each call from the stored bytes; after a failed fetch the body is empty and
    // so is the text.
    return WebText(m_body, m_contentType);
}
