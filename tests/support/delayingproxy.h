#pragma once
// A TCP stand-in in front of a daemon that answers late: what the client
// sends goes on at once, what the daemon answers is handed back `delayMs`
// later (about one temperature conversion of a real bus), on the test's
// event loop. inFlight() counts the calls whose answer is still held or not
// yet come, so a test can act while the client waits for one.
//
// hold() keeps every answer back until release(), the client meanwhile
// told each second that the daemon is still at work (owserver's keep-alive
// reply), so its call neither ends nor times out: a test acts while a call
// waits for as long as it needs (up to the client's longest call).
// holdFrom(text) starts holding with the first request whose bytes contain
// text (a property's path): the call it holds is a known one.

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <functional>

class DelayingProxy : public QObject
{
public:
    DelayingProxy(quint16 upstreamPort, int delayMs) : m_upstream(upstreamPort), m_delayMs(delayMs)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        m_keepAlive.setInterval(1000);
        QObject::connect(&m_keepAlive, &QTimer::timeout, this, [this] { sendKeepAlives(); });
    }
    bool listening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    // Calls the client made whose answer it has not had yet.
    int inFlight() const { return m_inFlight; }
    int calls() const { return m_calls; }
    // The path each request named, in the order sent (a poll's search
    // begins with "/").
    const QList<QByteArray> &paths() const { return m_paths; }
    void hold()
    {
        m_holding = true;
        m_keepAlive.start();
    }
    void holdFrom(const QByteArray &text) { m_holdFrom = text; }
    bool holding() const { return m_holding; }
    // What was held goes on, each part delayMs later as ever.
    void release()
    {
        m_holding = false;
        m_keepAlive.stop();
        const QList<std::pair<int, std::function<void()>>> held = std::exchange(m_held, {});
        for (const auto &[ms, step] : held)
            QTimer::singleShot(ms, this, step);
    }

private:
    // A step toward the client: delayMs (and extraMs) later, or once released.
    void later(int extraMs, std::function<void()> step)
    {
        if (m_holding)
            m_held.append({m_delayMs + extraMs, std::move(step)});
        else
            QTimer::singleShot(m_delayMs + extraMs, this, std::move(step));
    }

    void sendKeepAlives()
    {
        // Six big-endian words, the payload length -1: nothing to read yet.
        QByteArray header(24, '\0');
        qToBigEndian<qint32>(-1, header.data() + 4);
        m_clients.removeIf([](const QPointer<QTcpSocket> &c) { return !c; });
        for (const QPointer<QTcpSocket> &c : std::as_const(m_clients)) {
            if (c->state() == QAbstractSocket::ConnectedState)
                c->write(header);
        }
    }

    void accept()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            auto *daemon = new QTcpSocket(client);
            ++m_calls;
            ++m_inFlight;
            auto answered = std::make_shared<bool>(false);
            const auto done = [this, answered] {
                if (!*answered) {
                    *answered = true;
                    --m_inFlight;
                }
            };
            QPointer<QTcpSocket> c(client);
            m_clients.append(c);
            QObject::connect(client, &QTcpSocket::readyRead, daemon, [this, client, daemon] {
                if (daemon->state() == QAbstractSocket::ConnectedState)
                    daemon->write(toDaemon(client->readAll()));
            });
            QObject::connect(daemon, &QTcpSocket::connected, daemon, [this, client, daemon] {
                daemon->write(toDaemon(client->readAll()));
            });
            QObject::connect(daemon, &QTcpSocket::readyRead, client, [this, c, daemon] {
                const QByteArray bytes = daemon->readAll();
                later(0, [c, bytes] {
                    if (c)
                        c->write(bytes);
                });
            });
            // The daemon closes after its answer: the client's side closes
            // once the held answer went out.
            QObject::connect(daemon, &QTcpSocket::disconnected, client, [this, c, done] {
                later(1, [c, done] {
                    done();
                    if (c)
                        c->disconnectFromHost();
                });
            });
            QObject::connect(client, &QTcpSocket::disconnected, this, [client, done] {
                done();
                client->deleteLater();
            });
            daemon->connectToHost(QHostAddress::LocalHost, m_upstream);
        }
    }

    // A request on its way to the daemon; the one holdFrom() waits for
    // starts the hold before its answer can come.
    QByteArray toDaemon(const QByteArray &bytes)
    {
        // Six big-endian words, then the path up to its NUL.
        if (bytes.size() > 24)
            m_paths.append(bytes.mid(24).split('\0').constFirst());
        if (!m_holdFrom.isEmpty() && bytes.contains(m_holdFrom)) {
            m_holdFrom.clear();
            hold();
        }
        return bytes;
    }

    QTcpServer m_server;
    QByteArray m_holdFrom;
    quint16 m_upstream;
    int m_delayMs;
    int m_inFlight = 0;
    int m_calls = 0;
    bool m_holding = false;
    QTimer m_keepAlive;
    QList<std::pair<int, std::function<void()>>> m_held;
    QList<QPointer<QTcpSocket>> m_clients;
    QList<QByteArray> m_paths;
};
