#pragma once
// Stand-ins for a PostgreSQL host at an address: a listener whose
// connections the system completes and nobody answers (a firewall dropping
// what comes back, a hung server), and a forwarder that passes each
// connection on to a real server's socket, at once or once it is let through
// (a healthy server slow to start a backend), or each some time after it
// came (a healthy server slow to accept on a loaded machine), and that can
// stop passing
// anything on the connections it holds (a server that hangs while its
// clients are connected).

#include <QFile>
#include <QList>
#include <QLocalSocket>
#include <QMetaObject>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace silentpg {

// A listening socket that accepts and never answers. Its sockets are not
// passed on to a program the test starts: closing them ends the silence.
class SilentListener
{
public:
    // On 127.0.0.1 at a free port, or at a Unix socket path.
    explicit SilentListener(const QString &unixPath = QString()) : m_path(unixPath)
    {
        if (m_path.isEmpty()) {
            m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const int on = 1;
            ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            m_ok = ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(m_fd, 64) == 0;
            socklen_t n = sizeof a;
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &n);
            m_port = ntohs(a.sin_port);
        } else {
            m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            const QByteArray p = QFile::encodeName(m_path);
            qstrncpy(a.sun_path, p.constData(), sizeof a.sun_path);
            m_ok = ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(m_fd, 64) == 0;
        }
    }
    ~SilentListener() { close(); }
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    bool ok() const { return m_ok; }
    quint16 port() const { return m_port; }

    // Connections whose client still waits for an answer: the ones waiting
    // to be accepted are taken, what they sent is read, and those the
    // client has not closed are counted.
    int unanswered()
    {
        for (;;) {
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c < 0)
                break;
            m_open << c;
        }
        int waiting = 0;
        for (qsizetype i = 0; i < m_open.size();) {
            char buf[512];
            ssize_t got = 0;
            while ((got = ::recv(m_open[i], buf, sizeof buf, 0)) > 0) {
            }
            if (got == 0) {
                ::close(m_open[i]);
                m_open.removeAt(i);
                ++m_givenUp;
                continue;
            }
            ++waiting;
            ++i;
        }
        return waiting;
    }

    // Connections the client closed without an answer: a call that waited
    // out its connect time-out.
    int givenUp()
    {
        unanswered();
        return m_givenUp;
    }

    // The silence ends: every connection and the listener close.
    void close()
    {
        for (int c : std::as_const(m_open))
            ::close(c);
        m_open.clear();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (!m_path.isEmpty())
            QFile::remove(m_path);
    }

private:
    QString m_path;
    int m_fd = -1;
    quint16 m_port = 0;
    bool m_ok = false;
    QList<int> m_open;
    int m_givenUp = 0;
};

// A real server reached over TCP: each connection to the port is passed on
// to the server's socket, on a thread of its own (a session's connection
// waits on the test's thread). A gated forwarder takes the connections and
// holds them, unanswered, until letThrough().
class Forwarder : public QThread
{
public:
    // Port 0: a free one. acceptDelayMs: each connection is passed on so
    // long after it came.
    Forwarder(quint16 port, const QString &socketPath, bool gated = false, int acceptDelayMs = 0)
        : m_port(port), m_path(socketPath), m_gated(gated), m_acceptDelayMs(acceptDelayMs)
    {
        start();
        m_ready.acquire();
    }
    ~Forwarder() override
    {
        quit();
        wait();
    }
    bool listening() const { return m_listening; }
    quint16 port() const { return m_port; }
    // Connections taken so far.
    int taken() const { return m_taken; }
    // From now on every connection, held or new, reaches the server.
    void letThrough()
    {
        m_gated = false;
        QMetaObject::invokeMethod(m_server, [this] { passHeld(); }, Qt::BlockingQueuedConnection);
    }
    // From now on nothing passes either way on the open connections (what
    // comes is held), and new ones are held unanswered: the server hangs.
    void stall()
    {
        m_gated = true;
        m_stalled = true;
    }
    // What was held passes, and everything does from now on.
    void resume()
    {
        m_stalled = false;
        m_gated = false;
        QMetaObject::invokeMethod(m_server, [this] {
            for (const auto &[in, out] : std::as_const(m_pairs))
                if (in && out)
                    relay(in, out);
            passHeld();
        }, Qt::BlockingQueuedConnection);
    }

protected:
    void run() override
    {
        QTcpServer server;
        m_server = &server;
        m_listening = server.listen(QHostAddress::LocalHost, m_port);
        m_port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, this] {
            while (QTcpSocket *in = server.nextPendingConnection()) {
                ++m_taken;
                QObject::connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
                if (m_gated)
                    m_held << in;
                else if (m_acceptDelayMs > 0)
                    QTimer::singleShot(m_acceptDelayMs, in, [this, in] { pass(in); });
                else
                    pass(in);
            }
        });
        m_ready.release();
        exec();
        m_server = nullptr;
    }

private:
    void passHeld()
    {
        const QList<QPointer<QTcpSocket>> held = std::exchange(m_held, {});
        for (const auto &in : held)
            if (in)
                pass(in);
    }
    void pass(QTcpSocket *in)
    {
        auto *out = new QLocalSocket(in);
        m_pairs << qMakePair(QPointer<QTcpSocket>(in), QPointer<QLocalSocket>(out));
        QObject::connect(in, &QTcpSocket::readyRead, out, [this, in, out] { relay(in, out); });
        QObject::connect(out, &QLocalSocket::readyRead, in, [this, in, out] { relay(in, out); });
        QObject::connect(out, &QLocalSocket::connected, out, [this, in, out] { relay(in, out); });
        QObject::connect(out, &QLocalSocket::disconnected, in, [in] { in->disconnectFromHost(); });
        out->connectToServer(m_path);
    }
    // Passes what waits on either side, unless stalled (it waits on).
    void relay(QTcpSocket *in, QLocalSocket *out)
    {
        if (m_stalled)
            return;
        if (out->state() == QLocalSocket::ConnectedState)
            out->write(in->readAll());
        in->write(out->readAll());
    }

    quint16 m_port;
    QString m_path;
    std::atomic<bool> m_gated;
    int m_acceptDelayMs = 0;
    std::atomic<bool> m_stalled{false};
    QList<QPair<QPointer<QTcpSocket>, QPointer<QLocalSocket>>> m_pairs;
    std::atomic<bool> m_listening{false};
    std::atomic<int> m_taken{0};
    QTcpServer *m_server = nullptr;
    QList<QPointer<QTcpSocket>> m_held;
    QSemaphore m_ready;
};

} // namespace silentpg
