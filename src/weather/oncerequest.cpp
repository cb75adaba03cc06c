#include "weather/oncerequest.h"

#include "weather/httpfetch.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace {

// The socket's failure in the words the other transfers use.
QString socketFailure(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return NetworkErrorText(QNetworkReply::ConnectionRefusedError);
    case QAbstractSocket::RemoteHostClosedError:
        return NetworkErrorText(QNetworkReply::RemoteHostClosedError);
    case QAbstractSocket::HostNotFoundError:
        return NetworkErrorText(QNetworkReply::HostNotFoundError);
    case QAbstractSocket::SocketTimeoutError:
        return NetworkErrorText(QNetworkReply::TimeoutError);
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return NetworkErrorText(QNetworkReply::SslHandshakeFailedError);
    case QAbstractSocket::NetworkError:
        return NetworkErrorText(QNetworkReply::TemporaryNetworkFailureError);
    case QAbstractSocket::ProxyConnectionRefusedError:
        return NetworkErrorText(QNetworkReply::ProxyConnectionRefusedError);
    case QAbstractSocket::ProxyConnectionClosedError:
        return NetworkErrorText(QNetworkReply::ProxyConnectionClosedError);
    case QAbstractSocket::ProxyNotFoundError:
        return NetworkErrorText(QNetworkReply::ProxyNotFoundError);
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return NetworkErrorText(QNetworkReply::ProxyTimeoutError);
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return NetworkErrorText(QNetworkReply::ProxyAuthenticationRequiredError);
    default:
        return QStringLiteral("network error %1").arg(int(error));
    }
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

OnceRequest::OnceRequest(qint64 maxBody, QObject *parent) : QObject(parent), m_maxBody(maxBody)
{
}

OnceRequest::~OnceRequest()
{
    dropSocket();
}

void OnceRequest::start(const QUrl &url)
{
    m_redirects = 0;
    connectTo(url);
}

void OnceRequest::abort()
{
    dropSocket();
}

void OnceRequest::connectTo(const QUrl &url)
{
    dropSocket();
    m_url = url;
    m_written = false;
    m_in.clear();
    m_headDone = false;
    m_chunked = false;
    m_length = -1;
    m_location.clear();
    m_status = 0;
    m_body.clear();
    m_contentType.clear();
    m_failure.clear();
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const quint16 port = quint16(url.port(secure ? 443 : 80));
    QAbstractSocket *socket = secure ? static_cast<QAbstractSocket *>(new QSslSocket(this)) : new QTcpSocket(this);
    m_socket = socket;
    connect(socket, &QAbstractSocket::readyRead, this, &OnceRequest::onReadyRead);
    connect(socket, &QAbstractSocket::disconnected, this, &OnceRequest::onClosed);
    connect(socket, &QAbstractSocket::errorOccurred, this, &OnceRequest::onError);
    if (secure) {
        auto *ssl = static_cast<QSslSocket *>(socket);
        connect(ssl, &QSslSocket::encrypted, this, &OnceRequest::onConnected);
        ssl->connectToHostEncrypted(url.host(), port);
    } else {
        connect(socket, &QAbstractSocket::connected, this, &OnceRequest::onConnected);
        socket->connectToHost(url.host(), port);
    }
}

void OnceRequest::onConnected()
{
    if (!m_socket || m_written)
        return;
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
    if (m_url.port() != -1)
        host += ':' + QByteArray::number(m_url.port());
    // Written once, on this connection only: nothing here writes it again.
    m_written = true;
    m_socket->write("GET " + target + " HTTP/1.1\r\nHost: " + host
                    + "\r\nUser-Agent: Vorlanta\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

void OnceRequest::onReadyRead()
{
    if (!m_socket)
        return;
    m_in += m_socket->readAll();
    if (m_in.size() > m_maxBody + 65536) {
        finish(QStringLiteral("answer larger than %1 bytes").arg(m_maxBody));
        return;
    }
    if (parse())
        finish(QString());
}

void OnceRequest::onClosed()
{
    if (!m_socket)
        return;
    m_in += m_socket->readAll();
    if (!m_headDone && !parseHead()) {
        finish(NetworkErrorText(QNetworkReply::RemoteHostClosedError));
        return;
    }
    if (parse()) {
        finish(QString());
    } else if (m_chunked) {
        finish(NetworkErrorText(QNetworkReply::RemoteHostClosedError));
    } else if (m_length >= 0) {
        finish(CutShortText(m_in.size(), m_length));
    } else {
        // No length announced: the answer is what came before the close.
        m_body = m_in;
        finish(QString());
    }
}

void OnceRequest::onError()
{
    if (!m_socket)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    if (error == QAbstractSocket::RemoteHostClosedError)
        onClosed();
    else
        finish(socketFailure(error));
}

bool OnceRequest::parse()
{
    if (!m_headDone && !parseHead())
        return false;
    if (m_chunked)
        return parseChunks();
    if (m_length >= 0 && m_in.size() >= m_length) {
        m_body = m_in.left(m_length);
        return true;
    }
    return false;
}

bool OnceRequest::parseHead()
{
    for (;;) {
        const qsizetype end = m_in.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QList<QByteArray> lines = m_in.left(end).split('\n');
        m_in.remove(0, end + 4);
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        m_status = statusLine.value(1).toInt();
        if (m_status >= 100 && m_status < 200)
            continue; // an interim answer: the real one follows
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &line = lines.at(i);
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-type")
                m_contentType = QString::fromLatin1(value);
            else if (name == "content-length")
                m_length = value.toLongLong();
            else if (name == "transfer-encoding")
                m_chunked = value.toLower().contains("chunked");
            else if (name == "location")
                m_location = QString::fromLatin1(value);
        }
        if (m_status == 204 || m_status == 304)
            m_length = 0;
        m_headDone = true;
        return true;
    }
}

bool OnceRequest::parseChunks()
{
    QByteArray body;
    qsizetype at = 0;
    for (;;) {
        const qsizetype lineEnd = m_in.indexOf("\r\n", at);
        if (lineEnd < 0)
            return false;
        bool ok = false;
        const qint64 size = m_in.mid(at, lineEnd - at).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return false;
        at = lineEnd + 2;
        if (size == 0) {
            m_body = body;
            return true; // trailers, if any, are not needed
        }
        if (m_in.size() < at + size + 2)
            return false;
        body += m_in.mid(at, size);
        at += size + 2;
    }
}

void OnceRequest::finish(const QString &failure)
{
    // A redirect was not taken by the server: asking where it points cannot
    // deliver the request twice.
    if (failure.isEmpty() && isRedirect(m_status) && !m_location.isEmpty() && m_redirects < kMaxRedirects) {
        const QUrl next = m_url.resolved(QUrl(m_location));
        const QString scheme = next.scheme().toLower();
        if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !next.host().isEmpty()) {
            ++m_redirects;
            connectTo(next);
            return;
        }
    }
    m_failure = failure;
    if (!failure.isEmpty())
        m_body.clear();
    dropSocket();
    emit finished();
}

void OnceRequest::dropSocket()
{
    DropTransfer(m_socket, this);
}
