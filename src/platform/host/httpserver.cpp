#include "platform/host/httpserver.h"

#include "platform/host/httprefusal.h"
#include "platform/host/httprelay.h"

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
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

int countOf(const HeaderList &headers, const char *name)
{
    int n = 0;
    for (const auto &h : headers)
        n += h.first.compare(name, Qt::CaseInsensitive) == 0;
    return n;
}

// A Transfer-Encoding beside a Content-Length, more than one, or one other
// than chunked: the library would take the first and ignore the rest, while
// a proxy in front may read the body's end elsewhere.
bool ambiguousBody(const HeaderList &headers)
{
    const int encodings = countOf(headers, "Transfer-Encoding");
    if (encodings == 0)
        return false;
    if (encodings > 1 || countOf(headers, "Content-Length") > 0)
        return true;
    for (const auto &h : headers) {
        if (h.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            return h.second.trimmed().compare("chunked", Qt::CaseInsensitive) != 0;
    }
    return false;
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

    static void *uri(void *cls, const char *uri, MHD_Connection *connection)
    {
        auto *server = static_cast<HttpServer *>(cls);
        // A later request on a kept-alive connection: its head is under way.
        if (auto c = server->m_connections.value(connection)) {
            if (c->headStart == 0) {
                c->headStart = nowMs();
                c->headOrder = ++server->m_headsBegun;
            }
            c->heard = true;
        }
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
            c->heard = false;
            c->phaseStart = nowMs();
            c->headStart = 0;
            // Its next head is held once this run of the library is over.
            if (c->requestEnd >= 0)
                server->m_answered.append(connection);
            // The client closed its side while its request was served: the
            // answer is out; watched again, the connection is cut on the
            // next turn unless a request sent before the close is under way.
            if (c->peerClosed)
                server->watchClose(*c, true);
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

qint64 HttpServer::nowMs()
{
    // One monotonic clock for every deadline.
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

HttpServer::HttpServer(Handler handler, Logger log, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_log(std::move(log))
{
}

HttpServer::~HttpServer()
{
    stop();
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
        {MHD_OPTION_CONNECTION_LIMIT, m_limit + kCutSlack, nullptr},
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
    // The library's fatal errors come to this server (the library holds one
    // handler for the process; the latest server to start gets it).
    MHD_set_panic_func(&HttpServer::libraryPanic, this);
    m_daemon = MHD_start_daemon(flags, options.port, nullptr, nullptr, &Glue::access, this, MHD_OPTION_ARRAY,
                                items.data(), MHD_OPTION_END);
    m_starting = false;
    m_closeWatchFd = m_daemon ? ::epoll_create1(EPOLL_CLOEXEC) : -1;
    if (!m_daemon || m_closeWatchFd < 0) {
        if (m_daemon) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            MHD_stop_daemon(m_daemon);
            m_daemon = nullptr;
        }
        MHD_set_panic_func(&HttpServer::libraryPanic, nullptr);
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
    m_refusals = new Refusals(m_log, &nowMs, this);
    const MHD_DaemonInfo *epollInfo = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);

    m_notifier = new QSocketNotifier(epollInfo->epoll_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HttpServer::runDaemon);
    m_closeNotifier = new QSocketNotifier(m_closeWatchFd, QSocketNotifier::Read, this);
    connect(m_closeNotifier, &QSocketNotifier::activated, this, &HttpServer::peerClosed);
    m_runTimer = new QTimer(this);
    m_runTimer->setSingleShot(true);
    connect(m_runTimer, &QTimer::timeout, this, &HttpServer::runDaemon);
    scheduleRun();
    return true;
}

void HttpServer::stop()
{
    if (!m_daemon)
        return;
    // No new connections; the refused ones waiting to close are closed.
    delete m_listenNotifier;
    m_listenNotifier = nullptr;
    delete m_acceptRetry;
    m_acceptRetry = nullptr;
    ::close(m_listenFd);
    m_listenFd = -1;
    delete m_refusals;
    m_refusals = nullptr;
    // Requests waiting for or inside a handler are answered 503: the
    // library stops only without suspended connections.
    m_pending.clear();
    m_stopping = true;
    drainSuspended();
    delete m_notifier;
    m_notifier = nullptr;
    delete m_closeNotifier;
    m_closeNotifier = nullptr;
    delete m_runTimer;
    m_runTimer = nullptr;
    MHD_Daemon *daemon = m_daemon;
    m_daemon = nullptr;
    MHD_stop_daemon(daemon);
    m_stopping = false;
    pumpRelays(); // the answers the stop gave go out; the relays close once the clients have them
    MHD_set_panic_func(&HttpServer::libraryPanic, nullptr);
    ::close(m_closeWatchFd);
    m_closeWatchFd = -1;
    m_live.clear();
    m_answered.clear();
    m_connections.clear();
    m_perAddress.clear();
    m_cut = 0;
    m_awaitingCuts = false;
    m_pause = Pause::None;
    m_port = 0;
}

// Resumes every suspended request (each is answered 503 when the library
// calls back for it) and runs the library until every request received is
// answered and its answer out, or the grace is over: also requests still in
// their sockets (a stop may come after a long turn of the loop, and on a
// kept-alive connection the next request waits there until the answer
// before it is out) and bodies still being read. Requests arriving meanwhile are answered 503 once read
// and never suspended, so none is left suspended for the library's stop.
void HttpServer::drainSuspended()
{
    QElapsedTimer grace;
    grace.start();
    const MHD_DaemonInfo *epollInfo = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    for (bool ran = false;; ran = true) {
        // First heads still held are read by the library now (and
        // answered 503): it must not meet them suspended.
        for (const auto &c : std::as_const(m_connections))
            release(*c);
        bool waiting = false;
        for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
            Request *r = it.key();
            if (r->suspended) {
                r->suspended = false;
                MHD_resume_connection(r->connection);
            }
            waiting = waiting || r->started;
        }
        // A request still in its socket: one sent on a kept-alive connection
        // behind an answer the stop let go out first.
        for (auto it = m_connections.cbegin(); !waiting && it != m_connections.cend(); ++it) {
            int unread = 0;
            waiting = (*it)->fd >= 0 && ::ioctl((*it)->fd, FIONREAD, &unread) == 0 && unread > 0;
        }
        // Inside the library's run (a stop from a callback) it cannot be run
        // again; the resumed connections are then closed by its stop.
        if (m_running || (ran && !waiting) || grace.elapsed() >= kStopGraceMs)
            return;
        pumpRelays();
        MHD_run(m_daemon);
        pumpRelays();
        pollfd ready{epollInfo ? epollInfo->epoll_fd : -1, POLLIN, 0};
        MHD_UNSIGNED_LONG_LONG timeout = 0;
        if (MHD_get_timeout(m_daemon, &timeout) != MHD_YES || timeout > 0)
            ::poll(&ready, 1, 20);
    }
}

[[noreturn]] void HttpServer::libraryPanic(void *server, const char *file, unsigned int line, const char *reason)
{
    const QString text = QStringLiteral("Web server: fatal error in libmicrohttpd (%1:%2): %3")
                             .arg(QString::fromLocal8Bit(file ? file : "?"))
                             .arg(line)
                             .arg(QString::fromLocal8Bit(reason ? reason : "").trimmed());
    auto *self = static_cast<HttpServer *>(server);
    if (self && self->m_log)
        self->m_log(text);
    else
        std::fprintf(stderr, "vorlanta: %s\n", qPrintable(text));
    if (self && self->m_fatal)
        self->m_fatal(text);
    // The library cannot go on after this (returning is not safe): the
    // process ends with what was saved.
    std::fflush(nullptr);
    std::_Exit(1);
}

bool HttpServer::timerArmed() const
{
    return m_runTimer && m_runTimer->isActive();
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
    screenFirstHeads();
    m_running = true;
    MHD_run(m_daemon);
    m_running = false;
    holdNextHeads();
    scheduleRun();
}

// One timer for everything due: the library's time-outs and the deadlines
// of the requests under way; none at all without connections. A run asked
// for sooner stays asked for.
void HttpServer::scheduleRun()
{
    if (!m_daemon || !m_runTimer)
        return;
    const qint64 next = sweepDeadlines();
    qint64 wait = next < 0 ? -1 : std::max<qint64>(0, next - nowMs());
    MHD_UNSIGNED_LONG_LONG timeout = 0;
    if (MHD_get_timeout(m_daemon, &timeout) == MHD_YES)
        wait = wait < 0 ? qint64(std::min<MHD_UNSIGNED_LONG_LONG>(timeout, 3600 * 1000))
                        : std::min<qint64>(wait, qint64(std::min<MHD_UNSIGNED_LONG_LONG>(timeout, 3600 * 1000)));
    if (m_runTimer->isActive() && m_runTimer->remainingTime() == 0)
        return; // a run asked for at once (an answer or a cut meanwhile)
    if (wait < 0)
        m_runTimer->stop();
    else
        m_runTimer->start(int(wait));
}

bool HttpServer::access(MHD_Connection *connection, Request &request, const char *method, const char *version,
                        const char *uploadData, size_t *uploadSize)
{
    if (!request.started) {
        request.started = true;
        request.connection = connection;
        if (auto c = m_connections.value(connection))
            c->headStart = 0; // the head is complete
        if (!m_stopping)
            return firstCall(connection, request, method, version);
        return true; // stopping: read to its end, then answered below
    }
    if (request.answered)
        return queue(connection, request, request.answer);
    if (m_stopping) {
        // Stopping: nothing more is handed to a handler, nothing suspended.
        // A body still coming is read and dropped, so that the answer is not
        // lost to the reset a close with unread bytes makes.
        if (*uploadSize > 0) {
            *uploadSize = 0;
            return true;
        }
        HttpAnswer stopping = HttpAnswer::text(503, "text/plain; charset=utf-8", "Stopping\n");
        stopping.headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
        return queue(connection, request, stopping);
    }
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
    } else if (countOf(x.headers, "Host") > 1 || countOf(x.headers, "Content-Length") > 1 || ambiguousBody(x.headers)) {
        // Two of either, or a body whose end two readers may find in
        // different places (a request hidden in it): refused, and the
        // connection closed, so nothing after it is read.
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
            // The handler kept what it needs of the body (a held post, up to
            // the body limit each, parsed once): it is not kept twice.
            request->exchange.body = QByteArray();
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

} // namespace host
