#include "weather/httpfetch.h"

#include "platform/errors.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

Q_LOGGING_CATEGORY(lcWeatherFetch, "vorlanta.weather.fetch")

QUrl CheckedWebAddress(const QString &url)
{
    const QUrl address(url.trimmed(), QUrl::TolerantMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || address.host().isEmpty())
        throw platform::HttpError(QStringLiteral("Not a web address: ") + address.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    return address;
}

QString WebText(const QByteArray &bytes, const QString &contentType)
{
    static const QRegularExpression charsetPattern(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charsetPattern.match(contentType);
    if (match.hasMatch()) {
        QStringDecoder decoder(match.captured(1).toLatin1().constData(), QStringDecoder::Flag::Stateless);
        if (decoder.isValid()) {
            QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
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
    cancel();
    m_body.clear();
    m_contentType.clear();
    m_error.clear();
    m_ok = false;
    QNetworkRequest request(CheckedWebAddress(url));
    if (transferTimeoutMs > 0)
        request.setTransferTimeout(transferTimeoutMs);
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpFetch::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpFetch::onFinished);
}

void HttpFetch::cancel()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void HttpFetch::onReadyRead()
{
    if (!m_reply)
        return;
    m_body += m_reply->readAll();
    if (m_body.size() > MaxBody) {
        m_error = QStringLiteral("answer larger than %1 bytes").arg(MaxBody);
        m_body.clear();
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        qCWarning(lcWeatherFetch) << "fetch cut off:" << m_error;
        emit finished(false);
    }
}

void HttpFetch::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    onReadyRead();
    if (!m_reply)
        return; // cut off inside onReadyRead
    m_reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    m_ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    if (!m_ok) {
        // Qt's error string carries the whole address, query and all (the
        // station upload's password): report only the codes.
        m_error = reply->error() != QNetworkReply::NoError
                      ? QStringLiteral("network error %1").arg(int(reply->error()))
                      : QStringLiteral("HTTP status %1").arg(status);
        m_body.clear();
        qCInfo(lcWeatherFetch) << "fetch failed:" << m_error;
    }
    reply->deleteLater();
    emit finished(m_ok);
}

QString HttpFetch::bodyText() const
{
    return WebText(m_body, m_contentType);
}
