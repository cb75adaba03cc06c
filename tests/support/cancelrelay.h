#pragma once
// A relay in front of a PostgreSQL server's socket, over TCP, that passes
// every connection on at once but for cancel requests (a connection whose
// first packet is the 16-byte CancelRequest): those it takes and either
// never answers (a hung server or a relay that takes the cancel's
// connection and stops there), or holds until a second after the client's
// next step, any bytes a client sends on another connection after it (a
// cancel request overtaken by the next statement, and served while that
// runs: a stalled postmaster, a slow path to it). It runs on a thread of its own: a session's call blocks the test's
// thread.

#include <QLocalSocket>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <QtEndian>
#include <atomic>
#include <functional>
#include <memory>

class CancelRelay : public QThread
{
public:
    enum class Cancels { NeverAnswered, HeldUntilNextStep };

    // `onCancel` (when given) runs on the relay's thread as each cancel
    // request has come whole.
    CancelRelay(const QString &socketPath, Cancels cancels, std::function<void()> onCancel = {})
        : m_path(socketPath), m_cancels(cancels), m_onCancel(std::move(onCancel))
    {
        start();
        m_ready.acquire();
    }
    ~CancelRelay() override
    {
        quit();
        wait();
    }
    bool listening() const { return m_listening; }
    quint16 port() const { return m_port; }
    // Cancel requests come whole; of those, the ones whose client has not
    // closed its connection (the sender still waits for an answer); and
    // the ones passed on to the server.
    int cancels() const { return m_cancelsCome; }
    int cancelsOpen() const { return m_cancelsOpen; }
    // Waits until every cancel request that came has been closed by its
    // sender, or `ms` passed; woken by each close, no polling.
    bool waitForCancelsClosed(int ms)
    {
        QMutexLocker lock(&m_closedLock);
        QDeadlineTimer deadline(ms);
        while (m_cancelsOpen > 0)
            if (!m_closed.wait(&m_closedLock, deadline))
                return m_cancelsOpen == 0;
        return true;
    }
    int cancelsPassed() const { return m_cancelsPassed; }

protected:
    void run() override
    {
        QTcpServer server;
        QObject owner;
        m_owner = &owner;
        m_listening = server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, this] {
            while (QTcpSocket *in = server.nextPendingConnection())
                take(in);
        });
        m_ready.release();
        exec();
    }

private:
    static constexpr qint32 CancelRequestCode = 80877102;

    void take(QTcpSocket *in)
    {
        auto first = std::make_shared<QByteArray>();
        auto sorting = std::make_shared<QMetaObject::Connection>();
        *sorting = QObject::connect(in, &QTcpSocket::readyRead, in, [this, in, first, sorting] {
            *first += in->readAll();
            if (first->size() < 8)
                return;
            const bool cancel = qFromBigEndian<qint32>(first->constData()) == 16
                                && qFromBigEndian<qint32>(first->constData() + 4) == CancelRequestCode;
            if (cancel && first->size() < 16)
                return;
            QObject::disconnect(*sorting);
            if (cancel)
                holdCancel(in, first->left(16));
            else
                pass(in, *first);
        });
        QObject::connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
    }

    void holdCancel(QTcpSocket *in, const QByteArray &packet)
    {
        ++m_cancelsCome;
        ++m_cancelsOpen;
        QObject::connect(in, &QTcpSocket::disconnected, in, [this] {
            QMutexLocker lock(&m_closedLock);
            --m_cancelsOpen;
            m_closed.wakeAll();
        });
        // Kept whatever its sender does: what was sent is on its way.
        if (m_cancels == Cancels::HeldUntilNextStep)
            m_held << qMakePair(QPointer<QTcpSocket>(in), packet);
        if (m_onCancel)
            m_onCancel();
    }

    // A client's bytes on an ordinary connection: the held requests go on
    // a second later, while what the client asked for runs.
    void nextStep()
    {
        if (m_held.isEmpty())
            return;
        QTimer::singleShot(1000, m_owner, [this, held = std::exchange(m_held, {})] { passOn(held); });
    }

    void passOn(const QList<QPair<QPointer<QTcpSocket>, QByteArray>> &held)
    {
        for (const auto &[in, packet] : held) {
            auto *out = new QLocalSocket(m_owner);
            QObject::connect(out, &QLocalSocket::connected, out, [out, packet] { out->write(packet); });
            // The server closes once it has served the request: so does the
            // relay toward the sender, if it still waits.
            QObject::connect(out, &QLocalSocket::disconnected, out, [out, in] {
                if (in)
                    in->disconnectFromHost();
                out->deleteLater();
            });
            out->connectToServer(m_path);
            ++m_cancelsPassed;
        }
    }

    void pass(QTcpSocket *in, const QByteArray &first)
    {
        nextStep();
        auto *out = new QLocalSocket(in);
        auto pending = std::make_shared<QByteArray>(first);
        QObject::connect(out, &QLocalSocket::connected, out, [out, pending] { out->write(std::exchange(*pending, {})); });
        QObject::connect(in, &QTcpSocket::readyRead, out, [this, in, out, pending] {
            nextStep();
            if (out->state() == QLocalSocket::ConnectedState)
                out->write(in->readAll());
            else
                *pending += in->readAll();
        });
        QObject::connect(out, &QLocalSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
        QObject::connect(out, &QLocalSocket::disconnected, in, [in] { in->disconnectFromHost(); });
        QObject::connect(in, &QTcpSocket::disconnected, out, [out] { out->disconnectFromServer(); });
        out->connectToServer(m_path);
    }

    QString m_path;
    Cancels m_cancels;
    std::function<void()> m_onCancel;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_held;
    // Lives on the relay's thread: the parent of what it opens there.
    QObject *m_owner = nullptr;
    std::atomic<bool> m_listening{false};
    std::atomic<quint16> m_port{0};
    std::atomic<int> m_cancelsCome{0};
    std::atomic<int> m_cancelsOpen{0};
    QMutex m_closedLock;
    QWaitCondition m_closed;
    std::atomic<int> m_cancelsPassed{0};
    QSemaphore m_ready;
};
