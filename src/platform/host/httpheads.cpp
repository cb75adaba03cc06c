// The look at each request head of a plain connection before the HTTP
// server's library reads it (httpserver.h): a connection is held (suspended
// in the library) until its head is whole in its socket, then released, cut
// with one 400, or its first head relayed (httprelay.h).

#include "platform/host/httprelay.h"
#include "platform/host/httpserver.h"

#include <QByteArray>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <linux/tcp.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <utility>

namespace host {

// Each head of a plain connection is looked at in the socket before the
// library reads it (a new connection's, and a kept-alive one's once held
// again: holdNextHeads): one with a malformed Content-Length gets the
// server's own 400 and is cut (the library's own answer to it sends its
// header block twice); a first one with blanks around the number is
// relayed, since the library cannot read it. (Everything over TLS is read
// by the library directly.) Only the connections that have something to
// read are looked at: the close-watch set reports each new piece of their
// input until then.
void HttpServer::screenFirstHeads()
{
    if (m_closeWatchFd < 0)
        return;
    // Every ready entry at once: those of closed connections stay ready
    // until peerClosed() has seen them.
    m_ready.resize(std::max<size_t>(1, size_t(m_connections.size())));
    const int n = ::epoll_wait(m_closeWatchFd, m_ready.data(), int(m_ready.size()), 0);
    for (int i = 0; i < n; ++i) {
        const std::shared_ptr<Connection> c = m_connections.value(static_cast<MHD_Connection *>(m_ready[i].data.ptr));
        if (c && c->fresh)
            screenHead(*c, m_ready[i].events);
    }
}

namespace {

// The bytes of the connection its reader (the library) has taken from the
// socket so far; -1 when the kernel does not say.
qint64 bytesTaken(int fd)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    int unread = 0;
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received
        || ::ioctl(fd, FIONREAD, &unread) != 0) {
        return -1;
    }
    return qint64(info.tcpi_bytes_received) - unread;
}

// Where the blank line that ends a head begins, and the bytes of the head
// with it; -1 while it has not come. The library takes a line feed alone
// for a line's end too.
std::pair<qsizetype, qsizetype> headEnd(const QByteArray &bytes)
{
    for (qsizetype at = bytes.indexOf('\n'); at >= 0; at = bytes.indexOf('\n', at + 1)) {
        if (at + 1 < bytes.size() && bytes.at(at + 1) == '\n')
            return {at, at + 2};
        if (at + 2 < bytes.size() && bytes.at(at + 1) == '\r' && bytes.at(at + 2) == '\n')
            return {at > 0 && bytes.at(at - 1) == '\r' ? at - 1 : at, at + 3};
    }
    return {-1, -1};
}

} // namespace

// A held connection's head as it is in its socket: looked at once whole.
// Until then the connection stays held and its watch reports each new
// piece (edge-triggered, so a piece is peeked once); a head that fills the
// connection's memory, or whose client closed before it was whole, goes
// to the library, which answers or closes it itself. One that was not
// held (the library could not suspend it) is looked at once, as it is.
void HttpServer::screenHead(Connection &c, unsigned events)
{
    // One not held whose request line the library has read: it reads on.
    if (c.fd < 0 || c.busy || (!c.held && c.heard)) {
        doneScreening(c);
        return;
    }
    m_peeked.resize(kConnectionMemory);
    const ssize_t got = ::recv(c.fd, m_peeked.data(), size_t(m_peeked.size()), MSG_PEEK | MSG_DONTWAIT);
    const bool closing = (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !closing && c.held)
        return; // nothing yet
    if (got <= 0) {
        doneScreening(c);
        return;
    }
    c.heard = true;
    if (c.headStart == 0) {
        // A later head under way: cut at its header timeout, and first
        // to make room, as the library's own reading would have it.
        c.headStart = nowMs();
        c.headOrder = ++m_headsBegun;
    }
    const QByteArray bytes = QByteArray::fromRawData(m_peeked.constData(), qsizetype(got));
    const auto [end, headBytes] = headEnd(bytes);
    if (end < 0) {
        if (c.held && !closing && got < m_peeked.size())
            return; // more to come
        doneScreening(c);
        return;
    }
    const LengthCheck check = checkContentLength(bytes.left(end));
    c.fresh = false;
    watchClose(c, false);
    watchClose(c, true); // the close only, from now on
    // Where the library's reading of this request ends: once the answer is
    // out, nothing of the next request has been read when it has read that
    // far (holdNextHeads).
    const qint64 taken = c.held && check.kind == LengthCheck::Fine && check.lengthKnown ? bytesTaken(c.fd) : -1;
    c.requestEnd = taken >= 0 ? taken + headBytes + check.length : -1;
    if (check.kind == LengthCheck::Fine
        || (check.kind == LengthCheck::Blanks && !c.later && relayRequest(c, headBytes, check))) {
        release(c);
        return;
    }
    // Taken off the socket, so closing it does not reset the answer.
    (void)::recv(c.fd, m_peeked.data(), size_t(got), MSG_DONTWAIT);
    abortRequest(c, 400);
}

// After a run of the library: each kept-alive connection whose answer went
// out in it is held again for its next head, unless the library has read
// something of that head already (sent close behind the last request) or
// is reading it.
void HttpServer::holdNextHeads()
{
    const QList<MHD_Connection *> answered = std::exchange(m_answered, {});
    for (MHD_Connection *handle : answered) {
        const std::shared_ptr<Connection> c = m_connections.value(handle);
        if (!c || m_stopping || c->fd < 0 || c->busy || c->heard || c->held || c->peerClosed)
            continue;
        const qint64 end = std::exchange(c->requestEnd, -1);
        if (end < 0 || bytesTaken(c->fd) != end)
            continue;
        MHD_suspend_connection(handle);
        c->held = true;
        c->fresh = true;
        c->later = true;
        watchClose(*c, false);
        watchClose(*c, true); // each piece of the head, from now on
    }
}

void HttpServer::doneScreening(Connection &c)
{
    c.fresh = false;
    watchClose(c, false);
    watchClose(c, true); // the close only, from now on
    release(c);
}

// The library reads the connection from now on.
void HttpServer::release(Connection &connection)
{
    if (!connection.held)
        return;
    connection.held = false;
    MHD_resume_connection(connection.handle);
    if (m_runTimer)
        m_runTimer->start(0);
}

} // namespace host
