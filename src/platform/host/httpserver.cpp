#include "platform/host/httpserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>
#include <QVector>
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <microhttpd.h>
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
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    default:
        return "Error";
    }
}

} // namespace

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
};

struct HttpServer::Connection
{
    qint64 phaseStart = 0; // when the current request began to arrive
    bool busy = false;     // a request is complete: being handled or answered
    int fd = -1;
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
        server->m_live.insert(request, true);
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
        if (what == MHD_CONNECTION_NOTIFY_CLOSED) {
            server->m_connections.remove(connection);
            return;
        }
        auto c = std::make_shared<Connection>();
        c->phaseStart = nowMs();
        const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        c->fd = info ? info->connect_fd : -1;
        server->m_connections.insert(connection, c);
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
    sockaddr_storage storage{};
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (v6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(options.port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&a->sin6_addr, &bytes, sizeof bytes);
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(options.port);
        a->sin_addr.s_addr = htonl(address.toIPv4Address());
    }

    unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (v6)
        flags |= MHD_USE_IPv6;
    QVector<MHD_OptionItem> items{
        {MHD_OPTION_SOCK_ADDR, 0, &storage},
        {MHD_OPTION_CONNECTION_LIMIT, effectiveConnectionLimit(), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, std::max(1, options.idleTimeoutSeconds), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, 64 * 1024, nullptr},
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
    }
    items.append({MHD_OPTION_END, 0, nullptr});

    m_starting = true;
    m_daemon = MHD_start_daemon(flags, options.port, nullptr, nullptr, &Glue::access, this, MHD_OPTION_ARRAY,
                                items.data(), MHD_OPTION_END);
    m_starting = false;
    if (!m_daemon) {
        m_error = m_error.trimmed();
        if (m_error.isEmpty())
            m_error = QStringLiteral("the server could not start");
        return false;
    }
    m_error.clear();
    const MHD_DaemonInfo *portInfo = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = portInfo ? portInfo->port : options.port;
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
    m_live.clear();
    m_connections.clear();
    m_port = 0;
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
        request->answer = std::move(answer);
        request->answered = true;
        request->suspended = false;
        MHD_resume_connection(request->connection);
        if (m_runTimer)
            m_runTimer->start(0);
    }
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
