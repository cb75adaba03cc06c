#include "platform/host/httpserver.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QFile>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>
#include <QVector>
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

qint64 nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

const char *reasonOf(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    default:
        return "Error";
    }
}

// The client's address as a key of the per-address count: 4 bytes for IPv4
// (also when mapped into IPv6), 16 for IPv6.
QByteArray addressKey(const sockaddr *address)
{
    if (!address)
        return {};
    if (address->sa_family == AF_INET) {
        const auto *a = reinterpret_cast<const sockaddr_in *>(address);
        return QByteArray(reinterpret_cast<const char *>(&a->sin_addr), 4);
    }
    if (address->sa_family == AF_INET6) {
        const auto *a = reinterpret_cast<const sockaddr_in6 *>(address);
        const auto *bytes = reinterpret_cast<const char *>(&a->sin6_addr);
        if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr))
            return QByteArray(bytes + 12, 4);
        return QByteArray(bytes, 16);
    }
    return {};
}

int countOf(const HeaderList &headers, const char *name)
{
    int n = 0;
    for (const auto &h : headers)
        n += h.first.compare(name, Qt::CaseInsensitive) == 0;
    return n;
}

} // namespace

const char *HttpServer::tlsPriorities()
{
    // TLS 1.2 and 1.3 only; forward-secret key exchange and AEAD suites
    // only (no CBC, no SHA-1 MACs, no RSA key transport).
    return "SECURE:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+AES-256-GCM:+AES-128-GCM:+CHACHA20-POLY1305:"
           "-MAC-ALL:+AEAD:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:+DHE-RSA:%SERVER_PRECEDENCE";
}

QString HttpServer::tlsPairProblem(const QByteArray &certificate, const QByteArray &key)
{
    gnutls_certificate_credentials_t credentials = nullptr;
    if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS)
        return QStringLiteral("out of memory");
    gnutls_datum_t cert{reinterpret_cast<unsigned char *>(const_cast<char *>(certificate.constData())),
                        unsigned(certificate.size())};
    gnutls_datum_t k{reinterpret_cast<unsigned char *>(const_cast<char *>(key.constData())), unsigned(key.size())};
    const int rc = gnutls_certificate_set_x509_key_mem2(credentials, &cert, &k, GNUTLS_X509_FMT_PEM, nullptr, 0);
    gnutls_certificate_free_credentials(credentials);
    if (rc >= 0)
        return {};
    if (rc == GNUTLS_E_CERTIFICATE_KEY_MISMATCH)
        return QStringLiteral("the key does not belong to the certificate");
    return QStringLiteral("%1 (is TlsKey the key and TlsCertificate the certificate?)")
        .arg(QString::fromUtf8(gnutls_strerror(rc)));
}

QByteArray HttpExchange::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

struct HttpServer::Request
{
    HttpServer *server = nullptr;
    HttpExchange exchange;
    bool started = false;    // the first call (head complete) was seen
    bool dispatched = false; // handed to the handler, connection suspended
    bool answered = false;   // the handler's answer waits to be queued
    bool suspended = false;  // waits for the handler, connection suspended
    bool tooLarge = false;
    HttpAnswer answer;
    MHD_Connection *connection = nullptr;
    quint64 serial = 0;
};

struct HttpServer::Connection
{
    qint64 phaseStart = 0; // when the current request began to arrive
    bool busy = false;     // a request is complete: being handled or answered
    int fd = -1;
    QByteArray address;    // key of the per-address count
};

// The library's callbacks, forwarding to the server object.
struct HttpServer::Glue
{
    static MHD_Result access(void *cls, MHD_Connection *connection, const char *, const char *method,
                             const char *version, const char *uploadData, size_t *uploadSize, void **context)
    {
        auto *server = static_cast<HttpServer *>(cls);
        auto *request = static_cast<Request *>(*context);
        if (!request)
            return MHD_NO;
        return server->access(connection, *request, method, version, uploadData, uploadSize) ? MHD_YES : MHD_NO;
    }

    static void *uri(void *cls, const char *uri, MHD_Connection *)
    {
        auto *server = static_cast<HttpServer *>(cls);
        auto *request = new Request;
        request->server = server;
        request->exchange.target = QByteArray(uri);
        request->serial = ++server->m_serial;
        server->m_live.insert(request, request->serial);
        return request;
    }

    static void completed(void *cls, MHD_Connection *connection, void **context, MHD_RequestTerminationCode)
    {
        auto *server = static_cast<HttpServer *>(cls);
        auto *request = static_cast<Request *>(*context);
        *context = nullptr;
        if (request && request->answer.afterSent)
            QTimer::singleShot(0, server, std::move(request->answer.afterSent));
        if (request) {
            server->m_live.remove(request);
            delete request;
        }
        if (auto c = server->m_connections.value(connection)) {
            c->busy = false;
            c->phaseStart = nowMs();
        }
    }

    static void connection(void *cls, MHD_Connection *connection, void **, MHD_ConnectionNotificationCode what)
    {
        auto *server = static_cast<HttpServer *>(cls);
        if (what == MHD_CONNECTION_NOTIFY_CLOSED)
            server->connectionClosed(connection);
        else
            server->connectionOpened(connection);
    }

    static void log(void *cls, const char *format, va_list ap)
    {
        auto *server = static_cast<HttpServer *>(cls);
        if (!server->m_starting)
            return; // runtime notes of the library stay quiet: no output per request
        char text[512];
        std::vsnprintf(text, sizeof text, format, ap);
        server->m_error += QString::fromLocal8Bit(text).trimmed() + QLatin1Char(' ');
    }

    static MHD_Result header(void *cls, MHD_ValueKind, const char *key, const char *value)
    {
        static_cast<HeaderList *>(cls)->append({QByteArray(key), QByteArray(value ? value : "")});
        return MHD_YES;
    }
};

HttpServer::HttpServer(Handler handler, Logger log, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_log(std::move(log))
{
}

HttpServer::~HttpServer()
{
    stop();
}

void HttpServer::connectionOpened(MHD_Connection *connection)
{
    auto c = std::make_shared<Connection>();
    c->phaseStart = nowMs();
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    c->fd = info ? info->connect_fd : -1;
    const MHD_ConnectionInfo *from = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    c->address = addressKey(from ? from->client_addr : nullptr);
    ++m_perAddress[c->address];
    m_connections.insert(connection, c);
}

void HttpServer::connectionClosed(MHD_Connection *connection)
{
    const auto c = m_connections.take(connection);
    if (!c)
        return;
    const auto it = m_perAddress.find(c->address);
    if (it != m_perAddress.end() && --it.value() <= 0)
        m_perAddress.erase(it);
    // At the cap, accepting resumes once a tenth of the slots are free
    // again, so a full server does not flap between the two.
    if (m_pause == Pause::AtCap && int(m_connections.size()) <= m_limit - std::max(1, m_limit / 10))
        resumeAccepting();
    else if (m_pause == Pause::NoDescriptors && m_acceptRetry)
        m_acceptRetry->start(0); // a descriptor is free: try at once (outside the library's run)
}

int HttpServer::effectiveConnectionLimit() const
{
    // Half of the descriptors at most, so settings, database and log files
    // still open when every connection slot is taken.
    rlimit lim{};
    int limit = m_options.maxConnections;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
        limit = std::min<qint64>(limit, std::max<qint64>(8, qint64(lim.rlim_cur) / 2));
    return std::max(1, limit);
}

bool HttpServer::start(const HttpServerOptions &options)
{
    stop();
    m_options = options;
    m_error.clear();
    const QHostAddress address(options.address);
    if (address.isNull()) {
        m_error = QStringLiteral("\"%1\" is not an IP address").arg(options.address);
        return false;
    }
    if (!openListener(m_error))
        return false;
    m_limit = effectiveConnectionLimit();
    m_pause = Pause::None;

    // The server accepts on its own socket and hands each connection to the
    // library, so it always knows whether it accepts and why not.
    unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG | MHD_USE_NO_LISTEN_SOCKET;
    QVector<MHD_OptionItem> items{
        {MHD_OPTION_CONNECTION_LIMIT, m_limit + 16, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, std::max(1, options.idleTimeoutSeconds), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, intptr_t(&Glue::uri), this},
        {MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&Glue::completed), this},
        {MHD_OPTION_NOTIFY_CONNECTION, intptr_t(&Glue::connection), this},
        {MHD_OPTION_EXTERNAL_LOGGER, intptr_t(&Glue::log), this},
    };
    if (tls()) {
        if (!MHD_is_feature_supported(MHD_FEATURE_TLS)) {
            m_error = QStringLiteral("this build of libmicrohttpd has no HTTPS");
            return false;
        }
        flags |= MHD_USE_TLS;
        items.append({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char *>(m_options.tlsCertificate.constData())});
        items.append({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char *>(m_options.tlsKey.constData())});
        items.append({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char *>(tlsPriorities())});
    }
    items.append({MHD_OPTION_END, 0, nullptr});

    m_starting = true;
    m_daemon = MHD_start_daemon(flags, options.port, nullptr, nullptr, &Glue::access, this, MHD_OPTION_ARRAY,
                                items.data(), MHD_OPTION_END);
    m_starting = false;
    if (!m_daemon) {
        ::close(m_listenFd);
        m_listenFd = -1;
        m_port = 0;
        m_error = m_error.trimmed();
        if (m_error.isEmpty())
            m_error = QStringLiteral("the server could not start");
        return false;
    }
    m_error.clear();
    m_listenNotifier = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, &HttpServer::acceptPending);
    m_acceptRetry = new QTimer(this);
    m_acceptRetry->setSingleShot(true);
    m_acceptRetry->setInterval(1000);
    connect(m_acceptRetry, &QTimer::timeout, this, &HttpServer::acceptPending);
    const MHD_DaemonInfo *epollInfo = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);

    m_notifier = new QSocketNotifier(epollInfo->epoll_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HttpServer::runDaemon);
    m_runTimer = new QTimer(this);
    m_runTimer->setSingleShot(true);
    connect(m_runTimer, &QTimer::timeout, this, &HttpServer::runDaemon);
    m_sweepTimer = new QTimer(this);
    m_sweepTimer->setInterval(std::clamp(options.requestTimeoutSeconds * 250, 100, 1000));
    connect(m_sweepTimer, &QTimer::timeout, this, &HttpServer::sweepDeadlines);
    m_sweepTimer->start();
    scheduleRun();
    return true;
}

void HttpServer::stop()
{
    if (!m_daemon)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    delete m_listenNotifier;
    m_listenNotifier = nullptr;
    delete m_acceptRetry;
    m_acceptRetry = nullptr;
    delete m_runTimer;
    m_runTimer = nullptr;
    delete m_sweepTimer;
    m_sweepTimer = nullptr;
    // Requests waiting for or inside a handler are answered 503: the
    // library stops only without suspended connections.
    m_pending.clear();
    m_stopping = true;
    bool resumed = false;
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
        Request *r = it.key();
        if (r->suspended) {
            r->suspended = false;
            MHD_resume_connection(r->connection);
            resumed = true;
        }
    }
    if (resumed && !m_running)
        MHD_run(m_daemon);
    m_stopping = false;
    MHD_Daemon *daemon = m_daemon;
    m_daemon = nullptr;
    MHD_stop_daemon(daemon);
    ::close(m_listenFd);
    m_listenFd = -1;
    m_live.clear();
    m_connections.clear();
    m_perAddress.clear();
    m_pause = Pause::None;
    m_port = 0;
}

bool HttpServer::openListener(QString &error)
{
    const QHostAddress address(m_options.address);
    sockaddr_storage storage{};
    socklen_t length = 0;
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (v6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(m_options.port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&a->sin6_addr, &bytes, sizeof bytes);
        length = sizeof(sockaddr_in6);
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(m_options.port);
        a->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    }
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (v6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &boundLength);
    m_port = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                      : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    m_listenFd = fd;
    return true;
}

void HttpServer::acceptPending()
{
    if (!m_daemon || m_listenFd < 0)
        return;
    if (m_running) {
        // Not inside the library's run: once it has returned.
        if (m_acceptRetry)
            m_acceptRetry->start(0);
        return;
    }
    bool added = false;
    // A bounded batch per turn: the rest waits for the next one.
    for (int i = 0; i < 64; ++i) {
        if (int(m_connections.size()) >= m_limit) {
            pauseAccepting(Pause::AtCap);
            break;
        }
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&from), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                pauseAccepting(Pause::NoDescriptors);
                break;
            }
            // EAGAIN: the queue is empty.
            if (m_pause == Pause::NoDescriptors)
                resumeAccepting();
            break;
        }
        if (m_pause == Pause::NoDescriptors)
            resumeAccepting();
        if (m_perAddress.value(addressKey(reinterpret_cast<sockaddr *>(&from))) >= m_options.maxConnectionsPerAddress) {
            ::close(fd); // this address has its share of the slots
            continue;
        }
        // The library closes the socket itself when it cannot take it.
        if (MHD_add_connection(m_daemon, fd, reinterpret_cast<sockaddr *>(&from), length) == MHD_YES)
            added = true;
    }
    if (added && m_runTimer && !m_running)
        m_runTimer->start(0);
}

void HttpServer::pauseAccepting(Pause why)
{
    if (m_listenNotifier)
        m_listenNotifier->setEnabled(false);
    if (why == Pause::NoDescriptors && m_acceptRetry)
        m_acceptRetry->start(1000); // one try a second until descriptors are free again
    if (m_pause == why)
        return;
    const bool wasPaused = m_pause != Pause::None;
    m_pause = why;
    if (wasPaused)
        return;
    m_log(why == Pause::AtCap
              ? QStringLiteral("Web server: accepting paused: %1 connections open, the limit").arg(m_connections.size())
              : QStringLiteral("Web server: accepting paused: no file descriptors left (%1 connections open)")
                    .arg(m_connections.size()));
}

void HttpServer::resumeAccepting()
{
    if (m_pause == Pause::None)
        return;
    m_pause = Pause::None;
    if (m_acceptRetry)
        m_acceptRetry->stop();
    if (m_listenNotifier)
        m_listenNotifier->setEnabled(true);
    m_log(QStringLiteral("Web server: accepting again (%1 connections open)").arg(m_connections.size()));
}

void HttpServer::runDaemon()
{
    if (!m_daemon || m_running) {
        // A handler yielded to the event loop from inside the library: run
        // again once it has returned.
        if (m_running && m_runTimer)
            m_runTimer->start(0);
        return;
    }
    m_running = true;
    MHD_run(m_daemon);
    m_running = false;
    scheduleRun();
}

void HttpServer::scheduleRun()
{
    if (!m_daemon || !m_runTimer)
        return;
    MHD_UNSIGNED_LONG_LONG timeout = 0;
    if (MHD_get_timeout(m_daemon, &timeout) == MHD_YES)
        m_runTimer->start(int(std::min<MHD_UNSIGNED_LONG_LONG>(timeout, 60 * 1000)));
    else
        m_runTimer->stop();
}

bool HttpServer::access(MHD_Connection *connection, Request &request, const char *method, const char *version,
                        const char *uploadData, size_t *uploadSize)
{
    if (!request.started) {
        request.started = true;
        request.connection = connection;
        return firstCall(connection, request, method, version);
    }
    if (request.answered)
        return queue(connection, request, request.answer);
    if (m_stopping && request.dispatched)
        return queue(connection, request, HttpAnswer::text(503, "text/plain; charset=utf-8", "Stopping\n"));
    if (*uploadSize > 0) {
        if (request.exchange.body.size() + qint64(*uploadSize) > m_options.maxBodyBytes) {
            // A chunked body past the limit: answer now and drop the rest.
            request.tooLarge = true;
            if (auto c = m_connections.value(connection))
                abortRequest(*c, 413);
            return false;
        }
        request.exchange.body.append(uploadData, qsizetype(*uploadSize));
        *uploadSize = 0;
        return true;
    }
    if (request.dispatched)
        return true;
    request.dispatched = true;
    if (auto c = m_connections.value(connection))
        c->busy = true;
    MHD_suspend_connection(connection);
    request.suspended = true;
    m_pending.push_back(&request);
    if (!m_dispatchQueued) {
        m_dispatchQueued = true;
        QTimer::singleShot(0, this, &HttpServer::dispatchPending);
    }
    return true;
}

bool HttpServer::firstCall(MHD_Connection *connection, Request &request, const char *method, const char *version)
{
    HttpExchange &x = request.exchange;
    x.method = QByteArray(method);
    x.version = QByteArray(version);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &Glue::header, &x.headers);
    if (const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
        x.remoteAddress = QHostAddress(info->client_addr).toString();

    HttpAnswer early;
    if (x.method != "GET" && x.method != "HEAD" && x.method != "POST") {
        early = HttpAnswer::text(405, "text/plain; charset=utf-8", "Method not allowed\n");
        early.headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD, POST")));
    } else if (x.headers.size() > kMaxHeaders
               || std::any_of(x.headers.cbegin(), x.headers.cend(),
                              [](const auto &h) { return h.first.size() + h.second.size() > kMaxHeaderBytes; })) {
        early = HttpAnswer::text(431, "text/plain; charset=utf-8", "Request header fields too large\n");
    } else if (countOf(x.headers, "Host") > 1 || countOf(x.headers, "Content-Length") > 1) {
        // Two of either may be read differently by a proxy in front: refused.
        early = HttpAnswer::text(400, "text/plain; charset=utf-8", "Bad request\n");
    } else {
        bool ok = true;
        const QByteArray length = x.header("Content-Length").trimmed();
        const qint64 declared = length.isEmpty() ? 0 : length.toLongLong(&ok);
        if (ok && declared <= m_options.maxBodyBytes) {
            char *password = nullptr;
            if (char *user = MHD_basic_auth_get_username_password(connection, &password)) {
                x.hasCredentials = true;
                x.user = QString::fromUtf8(user);
                x.password = QString::fromUtf8(password ? password : "");
                MHD_free(user);
            }
            if (password) {
                std::memset(password, 0, std::strlen(password));
                MHD_free(password);
            }
            return true;
        }
        early = HttpAnswer::text(413, "text/plain; charset=utf-8", "Request body too large\n");
    }
    early.headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
    return queue(connection, request, early);
}

bool HttpServer::queue(MHD_Connection *connection, Request &, const HttpAnswer &answer)
{
    MHD_Response *response = nullptr;
    if (!answer.filePath.isEmpty()) {
        const int fd = ::open(QFile::encodeName(answer.filePath).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st{};
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            response = MHD_create_response_from_fd64(uint64_t(st.st_size), fd); // owns fd now
        } else if (fd >= 0) {
            ::close(fd);
        }
        if (!response) {
            const QByteArray body("Not found\n");
            response = MHD_create_response_from_buffer(size_t(body.size()), const_cast<char *>(body.constData()),
                                                       MHD_RESPMEM_MUST_COPY);
            MHD_add_response_header(response, "Content-Type", "text/plain; charset=utf-8");
            const MHD_Result r = MHD_queue_response(connection, 404, response);
            MHD_destroy_response(response);
            return r == MHD_YES;
        }
    } else {
        response = MHD_create_response_from_buffer(size_t(answer.body.size()),
                                                   const_cast<char *>(answer.body.constData()), MHD_RESPMEM_MUST_COPY);
    }
    if (!answer.contentType.isEmpty())
        MHD_add_response_header(response, "Content-Type", answer.contentType.constData());
    for (const auto &h : answer.headers)
        MHD_add_response_header(response, h.first.constData(), h.second.constData());
    if (auto c = m_connections.value(connection))
        c->busy = true;
    const MHD_Result r = MHD_queue_response(connection, unsigned(answer.status), response);
    MHD_destroy_response(response);
    return r == MHD_YES;
}

void HttpServer::dispatchPending()
{
    m_dispatchQueued = false;
    while (!m_pending.empty()) {
        Request *request = m_pending.front();
        m_pending.pop_front();
        if (!m_live.contains(request))
            continue;
        HttpAnswer answer;
        try {
            answer = m_handler(request->exchange);
        } catch (const std::exception &e) {
            m_log(QStringLiteral("Web request failed: ") + QString::fromUtf8(e.what()));
            answer = HttpAnswer::text(500, "text/plain; charset=utf-8", "Internal error\n");
        }
        // The handler may have yielded to the event loop, during which the
        // server could have stopped or the request gone.
        if (!m_daemon || !m_live.contains(request))
            continue;
        const quint64 serial = request->serial;
        if (answer.later) {
            // Answered later: the request stays suspended until the reply.
            QPointer<HttpServer> self(this);
            const auto later = std::move(answer.later);
            later([self, request, serial](HttpAnswer late) {
                if (self)
                    self->finish(request, serial, std::move(late));
            });
            continue;
        }
        finish(request, serial, std::move(answer));
    }
}

void HttpServer::finish(Request *request, quint64 serial, HttpAnswer answer)
{
    if (!m_daemon || m_live.value(request) != serial || !request->suspended)
        return; // gone meanwhile (closed, or answered 503 at a stop)
    request->answer = std::move(answer);
    request->answered = true;
    request->suspended = false;
    MHD_resume_connection(request->connection);
    if (m_runTimer)
        m_runTimer->start(0);
}

void HttpServer::abortRequest(Connection &connection, int status)
{
    // The library cannot answer a request whose head or body is still
    // arriving: the answer is written straight to the socket (plain HTTP;
    // over TLS the connection is only closed) and the connection shut, which
    // the library notices and closes.
    if (connection.fd < 0)
        return;
    if (!tls()) {
        const QByteArray text = QByteArray("HTTP/1.1 ") + QByteArray::number(status) + ' ' + reasonOf(status)
            + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
        (void)::send(connection.fd, text.constData(), size_t(text.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::shutdown(connection.fd, SHUT_RDWR);
    connection.fd = -1;
    if (m_runTimer)
        m_runTimer->start(0);
}

void HttpServer::sweepDeadlines()
{
    const qint64 now = nowMs();
    const qint64 limit = qint64(m_options.requestTimeoutSeconds) * 1000;
    for (const auto &c : std::as_const(m_connections)) {
        if (!c->busy && c->fd >= 0 && now - c->phaseStart > limit)
            abortRequest(*c, 408);
    }
}

} // namespace host
