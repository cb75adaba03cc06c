#pragma once
// Plain loopback sockets to a running program's web port, for tests and
// benchmarks that hold many connections at once without an event loop of
// their own: opened without waiting for the accept, then polled for the
// server's close.

#include <QtGlobal>

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rawconnection {

// A non-blocking connection to the port on the loopback address, without
// waiting for it to be accepted; from a given loopback source address when
// source is set. -1 when no socket could be had.
inline int open(quint16 port, const char *source = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    return fd;
}

// True once the server closed the connection (end of file or reset); an
// answer it sent before the close (such as a 408) is read and dropped.
inline bool closedByPeer(int fd)
{
    char b[512];
    for (;;) {
        const ssize_t n = ::recv(fd, b, sizeof b, MSG_DONTWAIT);
        if (n > 0)
            continue;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN && errno != EINPROGRESS);
    }
}

// True when this process may hold at least needed descriptors, after raising
// its own soft limit (up to 4,096, within the hard limit) where it was lower.
inline bool haveDescriptors(rlim_t needed)
{
    rlimit own{};
    getrlimit(RLIMIT_NOFILE, &own);
    if (own.rlim_cur < needed) {
        own.rlim_cur = std::min<rlim_t>(own.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &own);
        getrlimit(RLIMIT_NOFILE, &own);
    }
    return own.rlim_cur >= needed;
}

} // namespace rawconnection
