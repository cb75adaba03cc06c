// The connections of the HTTP server (httpserver.h): its own listening
// socket, the connection caps (making room at the cap by cutting the oldest
// unfinished head), pausing and resuming accepting, the deadlines of
// requests under way, the clients' closes, and the look at each head
// before the library reads it (a 400, or a relay: httprelay.h).

#include "platform/host/httprefusal.h"
#include "platform/host/httprelay.h"
#include "platform/host/httpserver.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace host {

namespace {

// A whole request head lies unread in the socket.
bool headWaitingWhole(int fd)
{
    char buffer[8192];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 && QByteArrayView(buffer, size_t(n)).contains("\r\n\r\n");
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

} // namespace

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
        const int open = int(m_connections.size());
        Connection *room = nullptr;
        if (open - m_cut >= m_limit && !(room = oldestHead())) {
            pauseAccepting(Pause::AtCap);
            break;
        }
        if (open >= m_limit + kCutSlack) {
            // The cut ones fill the slack until the library's next run has
            // closed them: accepting goes on as each closes (no pause of
            // its own: heads that reconnect as fast as they are cut would
            // otherwise keep it paused until their header timeout).
            m_awaitingCuts = true;
            if (m_listenNotifier)
                m_listenNotifier->setEnabled(false);
            if (m_runTimer && !m_running)
                m_runTimer->start(0);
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
        const QByteArray address = clientAddressKey(reinterpret_cast<sockaddr *>(&from));
        if (m_perAddress.value(address) >= m_options.maxConnectionsPerAddress) {
            // This address has its share of the slots.
            m_refusals->refuse(fd, address, QHostAddress(reinterpret_cast<sockaddr *>(&from)).toString(),
                               m_options.maxConnectionsPerAddress, tls());
            continue;
        }
        if (room)
            makeRoom(*room);
        // The library closes the socket itself when it cannot take it.
        m_opened = nullptr;
        if (MHD_add_connection(m_daemon, fd, reinterpret_cast<sockaddr *>(&from), length) == MHD_YES) {
            added = true;
            // Not read by the library before its first head is looked at
            // whole (screenFirstHeads).
            const std::shared_ptr<Connection> c = m_connections.value(m_opened);
            if (c && c->fresh && c->fd >= 0) {
                MHD_suspend_connection(c->handle);
                c->held = true;
            }
        }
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

void HttpServer::connectionOpened(MHD_Connection *connection)
{
    auto c = std::make_shared<Connection>();
    c->phaseStart = nowMs();
    c->headStart = c->phaseStart;
    c->headOrder = ++m_headsBegun;
    c->handle = connection;
    c->fresh = !tls(); // a TLS head cannot be read in the socket
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    c->fd = info ? info->connect_fd : -1;
    if (c->fd < 0)
        ++m_cut; // counted as cut: it holds a slot it cannot be cut from
    const MHD_ConnectionInfo *from = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    c->address = clientAddressKey(from ? from->client_addr : nullptr);
    ++m_perAddress[c->address];
    m_connections.insert(connection, c);
    m_opened = connection;
    watchClose(*c, true);
}

// At the cap, the connection that makes room: the oldest one whose request
// head is not complete (one that has sent a whole head is being served, or
// kept alive between requests, and keeps its slot); null when there is none.
// A head that has come whole into the socket but is not read yet (heads
// reconnecting fast can make a new client the oldest before its head is
// looked at) is a request too.
HttpServer::Connection *HttpServer::oldestHead() const
{
    std::vector<const Connection *> whole;
    for (;;) {
        Connection *oldest = nullptr;
        for (const auto &c : std::as_const(m_connections)) {
            if (c->fd >= 0 && !c->busy && c->headStart > 0 && (!oldest || c->headOrder < oldest->headOrder)
                && std::find(whole.begin(), whole.end(), c.get()) == whole.end())
                oldest = c.get();
        }
        if (!oldest || tls() || !headWaitingWhole(oldest->fd))
            return oldest;
        whole.push_back(oldest);
    }
}

// Cuts it as its header timeout would; the log says so once a minute, with
// how many since.
void HttpServer::makeRoom(Connection &oldest)
{
    cutHead(oldest);
    ++m_roomMadeSince;
    const qint64 now = nowMs();
    if (m_roomNotedAt >= 0 && now - m_roomNotedAt < 60 * 1000)
        return;
    m_log(QStringLiteral("Web server: at the limit of %1 connections, %2 connection(s) that had not sent a whole "
                         "request head closed to make room")
              .arg(m_limit)
              .arg(m_roomMadeSince));
    m_roomNotedAt = now;
    m_roomMadeSince = 0;
}

void HttpServer::connectionClosed(MHD_Connection *connection)
{
    const auto c = m_connections.take(connection);
    if (!c)
        return;
    if (c->fd < 0)
        --m_cut;
    watchClose(*c, false);
    const auto it = m_perAddress.find(c->address);
    if (it != m_perAddress.end() && --it.value() <= 0)
        m_perAddress.erase(it);
    if (m_awaitingCuts && int(m_connections.size()) < m_limit + kCutSlack) {
        m_awaitingCuts = false;
        if (m_pause == Pause::None && m_listenNotifier)
            m_listenNotifier->setEnabled(true);
    }
    // At the cap, accepting resumes once a tenth of the slots are free
    // again, so a full server does not flap between the two.
    if (m_pause == Pause::AtCap && int(m_connections.size()) <= m_limit - std::max(1, m_limit / 10))
        resumeAccepting();
    else if (m_pause == Pause::NoDescriptors && m_acceptRetry)
        m_acceptRetry->start(0); // a descriptor is free: try at once (outside the library's run)
}

void HttpServer::abortRequest(Connection &connection, int status)
{
    // The library cannot answer a request whose head or body is still
    // arriving: the answer is written straight to the socket (over TLS as a
    // record of the connection's session, which the library is not writing
    // to while it reads a request) and the connection shut, which the
    // library notices and closes.
    if (connection.fd < 0)
        return;
    if (status != 0) {
        const QByteArray text = QByteArray("HTTP/1.1 ") + QByteArray::number(status) + ' ' + reasonOf(status)
            + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
        if (!tls()) {
            (void)::send(connection.fd, text.constData(), size_t(text.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        } else if (const MHD_ConnectionInfo *info =
                       MHD_get_connection_info(connection.handle, MHD_CONNECTION_INFO_GNUTLS_SESSION);
                   info && info->tls_session) {
            (void)gnutls_record_send(static_cast<gnutls_session_t>(info->tls_session), text.constData(),
                                     size_t(text.size()));
        }
    }
    ::shutdown(connection.fd, SHUT_RDWR);
    watchClose(connection, false);
    connection.fd = -1;
    ++m_cut;
    release(connection); // the library sees the shut socket and closes it
    if (m_runTimer)
        m_runTimer->start(0);
}

// A request not complete in time: 408 when something of it came, else the
// connection is closed without a word (over TLS, something is its request
// line: a handshake alone, or bytes the library holds unparsed, cannot be
// told apart from a connection opened ahead of need).
void HttpServer::cutHead(Connection &connection)
{
    int unread = 0;
    const bool heard = connection.heard
        || (!tls() && connection.fd >= 0 && ::ioctl(connection.fd, FIONREAD, &unread) == 0 && unread > 0);
    abortRequest(connection, heard ? 408 : 0);
}

// Cuts the requests past their deadline (408); returns the next deadline
// of those under way, or -1.
qint64 HttpServer::sweepDeadlines()
{
    const qint64 now = nowMs();
    const qint64 request = qint64(m_options.requestTimeoutSeconds) * 1000;
    const qint64 header = qint64(m_options.headerTimeoutSeconds) * 1000;
    qint64 next = -1;
    for (const auto &c : std::as_const(m_connections)) {
        if (c->busy || c->fd < 0)
            continue;
        qint64 due = c->phaseStart + request;
        if (c->headStart > 0)
            due = std::min(due, c->headStart + header);
        else if (c->held) // kept alive, held for its next request: the library's idle time, which it cannot keep
            due = std::min(due, c->phaseStart + qint64(std::max(1, m_options.idleTimeoutSeconds)) * 1000);
        if (now >= due) {
            cutHead(*c);
            continue;
        }
        next = next < 0 ? due : std::min(next, due);
    }
    return next;
}

// The library's connection gets one end of a socket pair in place of the
// client's socket, under the same descriptor number, while it is out of
// the library's epoll set (suspended: the library adds the descriptor again
// once resumed, and its close then shuts and closes the pair's end, never
// the client's socket). The connection has not been read from yet, so the
// library loses nothing; it keeps the client's address, its slot and its
// deadlines. False when it cannot be done (the caller answers 400).
bool HttpServer::relayRequest(Connection &connection, qsizetype headBytes, const LengthCheck &check)
{
    if (connection.fd < 0 || m_relays.size() >= kMaxRelays)
        return false;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    const int client = ::fcntl(connection.fd, F_DUPFD_CLOEXEC, 0);
    if (client < 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        return false;
    }
    if (!connection.held)
        MHD_suspend_connection(connection.handle);
    watchClose(connection, false);
    const bool swapped = ::dup3(pair[1], connection.fd, O_CLOEXEC) == connection.fd;
    ::close(pair[1]);
    watchClose(connection, true);
    connection.held = false;
    MHD_resume_connection(connection.handle);
    if (!swapped) {
        ::close(pair[0]);
        ::close(client);
        return false;
    }
    // The head was peeked whole: it is taken off as it was peeked.
    QByteArray head(headBytes, Qt::Uninitialized);
    if (::recv(client, head.data(), size_t(headBytes), MSG_DONTWAIT) != headBytes) {
        ::close(pair[0]); // the library's connection ends with it
        ::close(client);
        return true;
    }
    auto *relay = new Relay(client, pair[0], check.head, check.length, std::max(1, m_options.idleTimeoutSeconds) * 1000,
                            [this](Relay *done) {
                                m_relays.removeOne(done);
                                done->deleteLater();
                            },
                            this);
    m_relays.append(relay);
    relay->pump();
    return true;
}

// Moves what the relays can move at once (a stop gets its answers out
// through them without the event loop).
void HttpServer::pumpRelays()
{
    const QList<Relay *> relays = m_relays;
    for (Relay *relay : relays)
        relay->pump();
}

void HttpServer::watchClose(Connection &connection, bool on)
{
    if (on && connection.fd >= 0 && connection.watchedFd < 0 && m_closeWatchFd >= 0) {
        // Level-triggered on the peer's close only: ordinary input does not
        // wake it, a close already there does.
        epoll_event event{};
        // A head still to look at: each new piece of it, once.
        event.events = EPOLLRDHUP | (connection.fresh ? EPOLLIN | EPOLLET : 0u);
        event.data.ptr = connection.handle;
        if (::epoll_ctl(m_closeWatchFd, EPOLL_CTL_ADD, connection.fd, &event) == 0)
            connection.watchedFd = connection.fd;
    } else if (!on && connection.watchedFd >= 0) {
        ::epoll_ctl(m_closeWatchFd, EPOLL_CTL_DEL, connection.watchedFd, nullptr);
        connection.watchedFd = -1;
    }
}

// Clients that closed their side. The library reads a close that came
// together with the last bytes only at its next read, which it does not try
// (it waits for a new edge that never comes): such a connection would hold
// its slot until the idle timeout. Once the library has read what it can, a
// connection whose request is not complete and that has nothing left to
// read is cut here.
void HttpServer::peerClosed()
{
    if (!m_daemon || m_closeWatchFd < 0)
        return;
    if (m_running) {
        if (m_runTimer)
            m_runTimer->start(0);
        return;
    }
    runDaemon(); // first what already arrived
    epoll_event events[64];
    const int n = ::epoll_wait(m_closeWatchFd, events, 64, 0);
    for (int i = 0; i < n; ++i) {
        // Entries leave the set when their connection closes: each event
        // names an open one.
        const std::shared_ptr<Connection> c = m_connections.value(static_cast<MHD_Connection *>(events[i].data.ptr));
        if (!c)
            continue;
        if (c->fresh) {
            // A piece of a first head, or its client's close: reported
            // once (edge-triggered), so looked at here.
            screenHead(*c, events[i].events);
            continue;
        }
        if (!(events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
            continue;
        watchClose(*c, false); // seen: level-triggered, it would wake on every turn
        c->peerClosed = true;
        int unread = 0;
        if (c->busy || c->fd < 0 || ::ioctl(c->fd, FIONREAD, &unread) != 0 || unread > 0)
            continue; // served first (the close is acted on once answered), or the library reads on
        ::shutdown(c->fd, SHUT_RDWR);
        c->fd = -1;
        ++m_cut;
        if (m_runTimer)
            m_runTimer->start(0);
    }
}

} // namespace host
