#pragma once
// A plain TCP client from a chosen loopback address (any of 127.0.0.0/8),
// for what a Qt socket cannot do: send bytes and the close in one go, so
// both reach the server before it reads.

#include "hosttestutil.h"

#include <QByteArray>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hosttest {

class RawClient
{
public:
    // receiveBuffer: the socket's receive buffer in bytes, 0 for the default.
    RawClient(quint16 port, const char *from = "127.0.0.1", int receiveBuffer = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the connection; the server need not have
        // accepted it yet.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
            || ::connect(m_fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0)
            close();
    }
    ~RawClient() { close(); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return m_fd >= 0; }
    void send(const QByteArray &bytes)
    {
        if (m_fd >= 0)
            (void)::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    }
    void shutdownWrite()
    {
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_WR);
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Takes what arrived, without waiting; notes a close by the server.
    void poll()
    {
        char buffer[4096];
        while (m_fd >= 0 && !closedByServer) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                received.append(buffer, n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                closedByServer = true;
            return;
        }
    }
    // Runs the event loop until the server closed the connection.
    bool awaitClose(int ms = 30000)
    {
        return runUntil([this] {
            poll();
            return closedByServer;
        }, ms);
    }
    bool awaitBytes(int ms = 30000)
    {
        return runUntil([this] {
            poll();
            return !received.isEmpty() || closedByServer;
        }, ms) && !received.isEmpty();
    }

    QByteArray received;
    bool closedByServer = false;

private:
    int m_fd = -1;
};

} // namespace hosttest
