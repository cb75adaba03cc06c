/*
 * Sends a GET over a socket of its own, so that the request is written once per connection and is
 * not repeated when the connection is cut. start() leads to connectTo(), which picks the proxy and
 * opens the socket; from there the socket's signals move m_phase from Connecting, through Tunnel
 * for https behind an HTTP proxy, to Answer. Received bytes gather in m_in until the parse methods
 * find a whole answer. Data, close and error all end in finish(), which either follows a redirect
 * on a new connection or drops the socket and emits finished(). An empty m_socket means that
 * nothing is in flight, and the slots then return at once.
 */
#include "weather/oncerequest.h"

#include "weather/httpfetch.h"

#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QSslSocket>
#include <QTcpSocket>

namespace {

// The socket's failure in the words the other transfers use; every error
// in words, never its number.
QString socketFailure(QAbstractSocket::SocketError error, bool toProxy)
{
    struct Words
    {
        QAbstractSocket::SocketError error;
        QNetworkReply::NetworkError direct;  // as the server's
        QNetworkReply::NetworkError proxied; // as the proxy's, before the request went
    };
    // Each socket error has two readings, since the same refusal or timeout may come from the
    // proxy or from the server. TLS and general network errors read the same either way.
    static constexpr Words kWords[] = {
        {QAbstractSocket::ConnectionRefusedError, QNetworkReply::ConnectionRefusedError,
         QNetworkReply::ProxyConnectionRefusedError},
        {QAbstractSocket::RemoteHostClosedError, QNetworkReply::RemoteHostClosedError,
         QNetworkReply::ProxyConnectionClosedError},
        {QAbstractSocket::HostNotFoundError, QNetworkReply::HostNotFoundError, QNetworkReply::ProxyNotFoundError},
        {QAbstractSocket::SocketTimeoutError, QNetworkReply::TimeoutError, QNetworkReply::ProxyTimeoutError},
        {QAbstractSocket::SslHandshakeFailedError, QNetworkReply::SslHandshakeFailedError,
         QNetworkReply::SslHandshakeFailedError},
        {QAbstractSocket::SslInternalError, QNetworkReply::SslHandshakeFailedError,
         QNetworkReply::SslHandshakeFailedError},
        {QAbstractSocket::SslInvalidUserDataError, QNetworkReply::SslHandshakeFailedError,
         QNetworkReply::SslHandshakeFailedError},
        {QAbstractSocket::NetworkError, QNetworkReply::TemporaryNetworkFailureError,
         QNetworkReply::TemporaryNetworkFailureError},
        {QAbstractSocket::TemporaryError, QNetworkReply::TemporaryNetworkFailureError,
         QNetworkReply::TemporaryNetworkFailureError},
        {QAbstractSocket::ProxyConnectionRefusedError, QNetworkReply::ProxyConnectionRefusedError,
         QNetworkReply::ProxyConnectionRefusedError},
        {QAbstractSocket::ProxyConnectionClosedError, QNetworkReply::ProxyConnectionClosedError,
         QNetworkReply::ProxyConnectionClosedError},
        {QAbstractSocket::ProxyNotFoundError, QNetworkReply::ProxyNotFoundError, QNetworkReply::ProxyNotFoundError},
        {QAbstractSocket::ProxyConnectionTimeoutError, QNetworkReply::ProxyTimeoutError,
         QNetworkReply::ProxyTimeoutError},
        {QAbstractSocket::ProxyAuthenticationRequiredError, QNetworkReply::ProxyAuthenticationRequiredError,
         QNetworkReply::ProxyAuthenticationRequiredError},
    };
    for (const Words &w : kWords)
        if (w.error == error)
            return NetworkErrorText(toProxy ? w.proxied : w.direct);
    // An error the table does not list is told in the socket's own words.
    return SocketErrorWords(error);
}

// "Proxy-Authorization" for a proxy with a user, else nothing.
QByteArray proxyLogin(const QNetworkProxy &proxy)
{
    if (proxy.user().isEmpty())
        return QByteArray();
    // The line brings its own line end, so callers can insert it, or the empty result, between
    // other headers.
    return "Proxy-Authorization: Basic " + (proxy.user() + QLatin1Char(':') + proxy.password()).toUtf8().toBase64()
           + "\r\n";
}

QByteArray hostAndPort(const QUrl &url, int defaultPort)
{
    // The encoded host is plain ASCII even for an international name, so toLatin1() loses nothing.
    return url.host(QUrl::FullyEncoded).toLatin1() + ':' + QByteArray::number(url.port(defaultPort));
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

// Takes the first proxy of the system's list that can carry this address, keeping the list's order
// of preference. If none can, the connection is direct.
QNetworkProxy ProxyForAddress(const QUrl &url)
{
    const bool plain = url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    for (const QNetworkProxy &proxy : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url))) {
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::Socks5Proxy:
            return proxy;
        case QNetworkProxy::HttpCachingProxy:
            // A caching proxy forwards requests; it opens no tunnel.
            if (plain)
                return proxy;
            break;
        case QNetworkProxy::DefaultProxy:
        case QNetworkProxy::FtpCachingProxy:
            break;
        }
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

OnceRequest::OnceRequest(qint64 maxBody, QObject *parent) : QObject(parent), m_maxBody(maxBody)
{
}

OnceRequest::~OnceRequest()
{
    dropSocket();
}

void OnceRequest::start(const QUrl &url)
{
    // The count is reset here and not in connectTo(), which finish() also calls for each redirect;
    // otherwise a redirect loop would never reach its limit.
    m_redirects = 0;
    connectTo(url);
}

void OnceRequest::abort()
{
    // Ends without finished(), because the socket's signals are disconnected before it is aborted.
    dropSocket();
}

bool OnceRequest::secure() const
{
    return m_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool OnceRequest::viaHttpProxy() const
{
    return m_proxy.type() == QNetworkProxy::HttpProxy || m_proxy.type() == QNetworkProxy::HttpCachingProxy;
}

// Runs for every new connection and again when a tunnel opens, so that nothing of an earlier
// answer mixes with the next.
void OnceRequest::resetAnswer()
{
    m_in.clear();
    m_headDone = false;
    m_chunked = false;
    // -1 stands for no announced length; 0 is a real length, an answer with an empty body.
    m_length = -1;
    m_location.clear();
    m_status = 0;
    m_reason.clear();
    m_body.clear();
    m_contentType.clear();
}

void OnceRequest::connectTo(const QUrl &url)
{
    // The old socket goes first, so its late signals cannot disturb the state set below.
    dropSocket();
    m_url = url;
    m_proxy = ProxyForAddress(url);
    m_phase = Phase::Connecting;
    m_written = false;
    m_tunnelRefused = false;
    m_tunnelOpen = false;
    m_failure.clear();
    resetAnswer();
    const bool tls = secure();
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    QAbstractSocket *socket = tls ? static_cast<QAbstractSocket *>(new QSslSocket(this)) : new QTcpSocket(this);
    m_socket = socket;
    // The proxy was chosen above: the socket must not choose one again (it
    // would ask an HTTP proxy for a tunnel even for plain http).
    socket->setProxy(m_proxy.type() == QNetworkProxy::Socks5Proxy ? m_proxy : QNetworkProxy(QNetworkProxy::NoProxy));
    connect(socket, &QAbstractSocket::readyRead, this, &OnceRequest::onReadyRead);
    connect(socket, &QAbstractSocket::disconnected, this, &OnceRequest::onClosed);
    connect(socket, &QAbstractSocket::errorOccurred, this, &OnceRequest::onError);
    connect(socket, &QAbstractSocket::connected, this, &OnceRequest::onConnected);
    // Serves both https routes: encrypted() comes after a direct handshake and after the one
    // openTunnel() starts.
    if (tls)
        connect(static_cast<QSslSocket *>(socket), &QSslSocket::encrypted, this, &OnceRequest::writeRequest);
    // Even for https the link to an HTTP proxy starts unencrypted; TLS begins once the tunnel is
    // open.
    if (viaHttpProxy())
        socket->connectToHost(m_proxy.hostName(), m_proxy.port());
    else if (tls)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(url.host(), port);
    else
        socket->connectToHost(url.host(), port);
}

void OnceRequest::onConnected()
{
    // Only the Connecting phase may send something from here. A SOCKS proxy does not count as an
    // HTTP proxy, so its connections take the same branches as direct ones.
    if (!m_socket || m_phase != Phase::Connecting)
        return;
    if (viaHttpProxy() && secure()) {
        writeTunnelRequest();
    } else if (!secure()) {
        writeRequest();
    }
    // Straight to an https server: the request waits for encrypted().
}

// Asks the proxy for a raw connection to the server, by default on port 443. The page's address
// and query are not sent yet, and m_written stays false, so a failure here is still told as the
// proxy's.
void OnceRequest::writeTunnelRequest()
{
    m_phase = Phase::Tunnel;
    const QByteArray target = hostAndPort(m_url, 443);
    m_socket->write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nUser-Agent: Vorlanta\r\n"
                    + proxyLogin(m_proxy) + "\r\n");
}

void OnceRequest::openTunnel()
{
    // The proxy's answer was the tunnel's; the server's comes through it.
    resetAnswer();
    // Back to Connecting for the handshake: a close during it is a failed connection, not a short
    // answer. With m_tunnelOpen set, that failure is told as the server's.
    m_phase = Phase::Connecting;
    m_tunnelOpen = true;
    auto *ssl = static_cast<QSslSocket *>(m_socket.data());
    // The socket was connected to the proxy's name, so the certificate must be checked against the
    // server's name instead. This has to be set before the handshake starts.
    ssl->setPeerVerifyName(m_url.host());
    ssl->startClientEncryption();
}

void OnceRequest::writeRequest()
{
    if (!m_socket || m_written)
        return;
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    // An address without a path must still ask for "/", since the request line cannot leave its
    // target empty.
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
    // The port is named only when the address itself names one.
    if (m_url.port() != -1)
        host += ':' + QByteArray::number(m_url.port());
    QByteArray login;
    if (viaHttpProxy() && !secure()) {
        // An ordinary proxied request: the whole address, as Qt's network
        // access asks a proxy for a plain http page.
        target = "http://" + host + target;
        // The proxy's login is added only here, where the proxy reads the request itself. Inside a
        // tunnel it would reach the server.
        login = proxyLogin(m_proxy);
    }
    // Written once, on this connection only: nothing here writes it again.
    m_written = true;
    m_phase = Phase::Answer;
    // "Connection: close" makes the server close after its answer, which is how onClosed() finds
    // the end of one without an announced length.
    m_socket->write("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: Vorlanta\r\nAccept: */*\r\n"
                    + login + "Connection: close\r\n\r\n");
}

void OnceRequest::onReadyRead()
{
    if (!m_socket)
        return;
    m_in += m_socket->readAll();
    // m_in holds headers and chunk framing as well as the body, hence the 65536 bytes on top. With
    // a limit of 16,777,216 bytes the transfer ends once more than 16,842,752 are waiting.
    if (m_in.size() > m_maxBody + 65536) {
        finish(QStringLiteral("answer larger than %1 bytes").arg(m_maxBody));
        return;
    }
    if (m_phase == Phase::Tunnel) {
        // Nothing is decided until the proxy's whole head has arrived.
        if (!parseHead())
            return;
        if (m_status >= 200 && m_status < 300) {
            openTunnel();
            return;
        }
        // The refusal is read as an answer: its words are the reason.
        m_tunnelRefused = true;
        // Control goes on to parse() below, which finds the head already read and waits only for
        // the refusal's body.
        m_phase = Phase::Answer;
    }
    if (parse())
        finish(QString());
}

void OnceRequest::onClosed()
{
    if (!m_socket)
        return;
    // The last bytes may arrive together with the close, so they are collected before the answer
    // is judged.
    m_in += m_socket->readAll();
    if (m_phase == Phase::Tunnel) {
        // A close before the proxy's full head, or after it agreed to the tunnel, leaves no answer
        // to read. A refusal with a full head is read on as an answer.
        if (!parseHead() || (m_status >= 200 && m_status < 300)) {
            finish(socketFailure(QAbstractSocket::RemoteHostClosedError, true));
            return;
        }
        m_tunnelRefused = true;
        m_phase = Phase::Answer;
    }
    if (m_phase == Phase::Connecting) {
        finish(socketFailure(QAbstractSocket::RemoteHostClosedError, toProxy()));
        return;
    }
    if (!m_headDone && !parseHead()) {
        finish(NetworkErrorText(QNetworkReply::RemoteHostClosedError));
        return;
    }
    if (parse()) {
        finish(QString());
    } else if (m_chunked) {
        // A chunked answer is complete only with its zero-size chunk, so a close before that is a
        // failure.
        finish(NetworkErrorText(QNetworkReply::RemoteHostClosedError));
    } else if (m_length >= 0) {
        // With 4,000 bytes announced and 812 received, the failure tells both numbers.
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
    // A close by the other side may be the normal end of an answer, so onClosed() decides. It ends
    // in finish(), which disconnects this socket, so the disconnected() signal that follows does
    // not end the transfer twice.
    if (error == QAbstractSocket::RemoteHostClosedError)
        onClosed();
    else
        finish(socketFailure(error, toProxy()));
}

bool OnceRequest::toProxy() const
{
    // True from the connection attempt until the request is written or the tunnel opens; after
    // that a failure is told as the server's.
    return viaHttpProxy() && !m_written && !m_tunnelOpen;
}

// Returns true once the body is complete. Chunked framing goes before an announced length. With
// neither, it returns false however much has arrived, and only the close ends the answer.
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

// Reads the head and removes it from m_in, so that m_in then begins with the body. Returns false,
// with m_in unchanged, while the blank line that ends the head is still to come.
bool OnceRequest::parseHead()
{
    for (;;) {
        const qsizetype end = m_in.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QList<QByteArray> lines = m_in.left(end).split('\n');
        m_in.remove(0, end + 4);
        const QByteArray statusLine = lines.first().trimmed();
        const QList<QByteArray> parts = statusLine.split(' ');
        // A status line without a readable number gives status 0.
        m_status = parts.value(1).toInt();
        // The reason is what follows the second space: in "HTTP/1.1 404 Not Found" it starts at 8
        // + 3 + 2 = 13.
        m_reason = parts.size() > 2 ? QString::fromLatin1(statusLine.mid(parts.at(0).size() + parts.at(1).size() + 2)).trimmed()
                                    : QString();
        if (m_status >= 100 && m_status < 200)
            continue; // an interim answer: the real one follows
        // Header names are compared in lower case, and a repeated header takes the last value.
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
        // These two statuses have no body, so length 0 completes the answer without waiting for
        // the close.
        if (m_status == 204 || m_status == 304)
            m_length = 0;
        m_headDone = true;
        return true;
    }
}

// Starts again from the first chunk at every call and leaves m_in untouched, so a half-received
// chunk is simply tried again when more data comes. A size that cannot be read also returns false,
// and the transfer then fails when the connection closes.
bool OnceRequest::parseChunks()
{
    QByteArray body;
    qsizetype at = 0;
    for (;;) {
        const qsizetype lineEnd = m_in.indexOf("\r\n", at);
        if (lineEnd < 0)
            return false;
        bool ok = false;
        // The size is hexadecimal and may be followed by ";" and an extension, which is dropped:
        // "1A;x" means 26 bytes.
        const qint64 size = m_in.mid(at, lineEnd - at).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return false;
        at = lineEnd + 2;
        if (size == 0) {
            m_body = body;
            return true; // trailers, if any, are not needed
        }
        // The two extra bytes are the line end after the data. For "5", a line end and "hello",
        // `at` is 3, so 10 bytes must be there.
        if (m_in.size() < at + size + 2)
            return false;
        body += m_in.mid(at, size);
        at += size + 2;
    }
}

void OnceRequest::finish(const QString &failure)
{
    QString failed = failure;
    // A redirect was not taken by the server: asking where it points cannot
    // deliver the request twice. (A proxy's refusal of a tunnel is no
    // redirect of the server's.)
    if (failed.isEmpty() && !m_tunnelRefused && isRedirect(m_status) && !m_location.isEmpty()
        && m_redirects < kMaxRedirects) {
        // Resolved against the current address, so a relative location works too.
        const QUrl next = m_url.resolved(QUrl(m_location));
        const QString scheme = next.scheme().toLower();
        // Only the step from https down to http is refused; http to https is followed.
        if (secure() && scheme == QLatin1String("http")) {
            // The password would go out readable.
            failed = NetworkErrorText(QNetworkReply::InsecureRedirectError);
        } else if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !next.host().isEmpty()) {
            ++m_redirects;
            // connectTo() clears the redirect's own answer, and finished() waits for the outcome
            // of the new address. A location with another scheme or no host is not followed: the
            // redirect itself then stands as the answer, as it does once the limit is reached.
            connectTo(next);
            return;
        }
    }
    m_failure = failed;
    // A failed transfer keeps no partial body.
    if (!failed.isEmpty())
        m_body.clear();
    // The socket is dropped before the signal, so a listener may call start() from its slot
    // without its new socket being dropped here afterwards.
    dropSocket();
    emit finished();
}

void OnceRequest::dropSocket()
{
    // The caller may be running inside one of this socket's own signals, which is why the socket
    // is deleted later and not at once.
    DropTransfer(m_socket, this);
}
