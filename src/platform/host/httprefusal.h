#pragma once
// Connections the web server will not serve because their client address
// already has its share of the slots. Each gets a short 503 answer with
// Retry-After instead of a bare reset, so a house behind one NAT address or
// a reverse proxy sees why; the log gets one line per address and minute.
//
// The answer goes out at once and the sending side is closed; the socket is
// then kept for up to kLingerMs, reading and dropping what the client still
// sends, so that closing it does not reset the connection before the client
// read the answer. At most kMaxLingering sockets wait so at once (each costs
// a descriptor); past that a refused socket is closed at once.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <functional>
#include <map>

class QSocketNotifier;
class QTimer;
struct sockaddr;

namespace host {

// The client's address as a key of the per-address count: 4 bytes for IPv4
// (also when mapped into IPv6), 16 for IPv6.
QByteArray clientAddressKey(const sockaddr *address);

class Refusals : public QObject
{
public:
    using Logger = std::function<void(const QString &text)>;
    using Clock = std::function<qint64()>; // ms
    static constexpr int kRetryAfterSeconds = 5;
    static constexpr int kLingerMs = 2000;
    static constexpr int kMaxLingering = 64;
    static constexpr qint64 kLogEveryMs = 60 * 1000;

    Refusals(Logger log, Clock clock, QObject *parent = nullptr);
    ~Refusals() override;

    // Takes the socket: answers it and closes it. shown is the client's
    // address as the log names it; limit the cap it reached.
    void refuse(int fd, const QByteArray &addressKey, const QString &shown, int limit, bool tls);
    // Closes every socket still waiting.
    void clear();
    int lingering() const { return int(m_waiting.size()); }

private:
    struct Waiting
    {
        QSocketNotifier *notifier = nullptr;
        qint64 until = 0;
    };
    void drain(int fd);
    void close(int fd);
    void expire();
    void note(const QByteArray &addressKey, const QString &shown, int limit);

    Logger m_log;
    Clock m_clock;
    std::map<int, Waiting> m_waiting; // by descriptor
    QTimer *m_expiry = nullptr;
    struct Noted
    {
        qint64 at = 0;   // when the last line went to the log
        int since = 0;   // refusals after it
    };
    QHash<QByteArray, Noted> m_noted; // by address key
};

} // namespace host
