#include "platform/host/httprefusal.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace host {

namespace {

// Reads and drops what the client sent; false once it closed or failed.
bool dropInput(int fd)
{
    char buffer[4096];
    for (int i = 0; i < 16; ++i) { // a bounded amount per turn
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    return true;
}

} // namespace

// The client's address as a key of the per-address count: 4 bytes for IPv4
// (also when mapped into IPv6), 16 for IPv6.
QByteArray clientAddressKey(const sockaddr *address)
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

Refusals::Refusals(Logger log, Clock clock, QObject *parent)
    : QObject(parent), m_log(std::move(log)), m_clock(std::move(clock))
{
    m_expiry = new QTimer(this);
    m_expiry->setSingleShot(true);
    connect(m_expiry, &QTimer::timeout, this, &Refusals::expire);
}

Refusals::~Refusals()
{
    clear();
}

void Refusals::refuse(int fd, const QByteArray &addressKey, const QString &shown, int limit, bool tls)
{
    note(addressKey, shown, limit);
    if (tls || int(m_waiting.size()) >= kMaxLingering) {
        // No plain answer over TLS; and no more descriptors held for
        // refusals than the cap.
        ::close(fd);
        return;
    }
    static const QByteArray body("Too many connections from your address\n");
    static const QByteArray answer = "HTTP/1.1 503 Service Unavailable\r\nRetry-After: "
        + QByteArray::number(kRetryAfterSeconds)
        + "\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // What already arrived is dropped first: unread input would turn the
    // close into a reset.
    if (!dropInput(fd)) {
        ::close(fd);
        return;
    }
    (void)::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, fd] { drain(fd); });
    const qint64 until = m_clock() + kLingerMs;
    m_waiting[fd] = {notifier, until};
    if (!m_expiry->isActive())
        m_expiry->start(kLingerMs);
}

void Refusals::drain(int fd)
{
    if (!dropInput(fd))
        close(fd);
}

void Refusals::close(int fd)
{
    const auto it = m_waiting.find(fd);
    if (it == m_waiting.end())
        return;
    delete it->second.notifier;
    m_waiting.erase(it);
    ::close(fd);
}

void Refusals::expire()
{
    const qint64 now = m_clock();
    qint64 next = -1;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (it->second.until <= now) {
            delete it->second.notifier;
            ::close(it->first);
            it = m_waiting.erase(it);
            continue;
        }
        next = next < 0 ? it->second.until : std::min(next, it->second.until);
        ++it;
    }
    if (next >= 0)
        m_expiry->start(int(next - now));
}

void Refusals::clear()
{
    for (auto &[fd, waiting] : m_waiting) {
        delete waiting.notifier;
        ::close(fd);
    }
    m_waiting.clear();
    if (m_expiry)
        m_expiry->stop();
}

void Refusals::note(const QByteArray &addressKey, const QString &shown, int limit)
{
    const qint64 now = m_clock();
    auto it = m_noted.find(addressKey);
    if (it != m_noted.end() && now - it->at < kLogEveryMs) {
        ++it->since;
        return;
    }
    const int before = it == m_noted.end() ? 0 : it->since;
    // Addresses not refused for a minute are forgotten, so the table stays
    // as small as the set of addresses refused lately.
    m_noted.removeIf([now](const auto &e) { return now - e.value().at >= kLogEveryMs; });
    m_noted.insert(addressKey, Noted{now, 0});
    m_log(QStringLiteral("Web server: connection from %1 refused with 503: %2 connections open from that address, "
                         "the limit (MaxConnectionsPerAddress)%3")
              .arg(shown)
              .arg(limit)
              .arg(before > 0 ? QStringLiteral("; %1 more refused in the last minute").arg(before) : QString()));
}

} // namespace host
