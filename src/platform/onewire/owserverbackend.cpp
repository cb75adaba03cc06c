#include "owserverbackend.h"

#include "owserverprotocol.h"
#include "platform/errors.h"

#include <QTcpSocket>

namespace onewire {

using owproto::MessageType;

OwserverBackend::OwserverBackend(const QString &host, quint16 port, int timeoutMs)
    : m_host(host), m_port(port), m_timeoutMs(timeoutMs)
{
}

QString OwserverBackend::describe() const
{
    return QStringLiteral("owserver %1:%2").arg(m_host).arg(m_port);
}

namespace {

// A failure of the transport (no connection, no reply), as opposed to an
// error reply: only these say that the daemon is not answering.
struct TransportFailure
{
    QString why;
    bool timedOut;
};

} // namespace

QByteArray OwserverBackend::transact(const QByteArray &request, const QString &path)
{
    if (m_backoffMs > 0 && !m_quietUntil.hasExpired())
        throw platform::OneWireError(QStringLiteral("%1: %2: not answering; next try in %3 s")
                                         .arg(describe(), path)
                                         .arg((m_quietUntil.remainingTime() + 999) / 1000));
    try {
        if (m_backoffMs > 0) {
            // A retry after a back-off: the daemon must first answer a
            // no-op within the probe's deadline.
            exchange(owproto::encodeRequest(MessageType::Nop, QStringLiteral("/")), QStringLiteral("/"),
                     qMin(int(ProbeTimeoutMs), m_timeoutMs));
            noteAnswer();
        }
        QByteArray reply = exchange(request, path, m_timeoutMs);
        noteAnswer();
        return reply;
    } catch (const TransportFailure &f) {
        noteFailure(f.why, f.timedOut);
        throw platform::OneWireError(QStringLiteral("%1: %2: %3").arg(describe(), path, f.why));
    }
}

void OwserverBackend::noteFailure(const QString &why, bool timedOut)
{
    if (timedOut) {
        m_backoffMs = m_backoffMs == 0 ? m_firstBackoffMs : qMin(m_backoffMs * 2, m_maxBackoffMs);
        m_quietUntil = QDeadlineTimer(m_backoffMs);
    }
    if (!m_answering)
        return;
    m_answering = false;
    if (m_notify)
        m_notify(QStringLiteral("%1 stopped answering (%2)%3")
                     .arg(describe(), why,
                          timedOut ? QStringLiteral("; its polls back off, first for %1 s").arg(m_backoffMs / 1000.0)
                                   : QString()));
}

void OwserverBackend::noteAnswer()
{
    m_backoffMs = 0;
    if (m_answering)
        return;
    m_answering = true;
    if (m_notify)
        m_notify(QStringLiteral("%1 answers again").arg(describe()));
}

QByteArray OwserverBackend::exchange(const QByteArray &request, const QString &path, int timeoutMs)
{
    const auto noAnswer = [&] {
        return TransportFailure{QStringLiteral("no answer within %1 ms").arg(timeoutMs), true};
    };
    QDeadlineTimer deadline(timeoutMs);
    QTcpSocket socket;
    socket.connectToHost(m_host, m_port);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        throw TransportFailure{QStringLiteral("cannot connect: %1").arg(socket.errorString()),
                               socket.error() == QAbstractSocket::SocketTimeoutError};
    socket.write(request);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        throw TransportFailure{QStringLiteral("cannot send: %1").arg(socket.errorString()),
                               socket.error() == QAbstractSocket::SocketTimeoutError};
    owproto::ReplyReader reader;
    while (!reader.complete()) {
        if (socket.bytesAvailable() == 0) {
            if (deadline.hasExpired())
                throw noAnswer();
            if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
                if (socket.state() == QAbstractSocket::ConnectedState)
                    throw noAnswer();
                throw TransportFailure{QStringLiteral("connection closed before the reply"), false};
            }
        }
        reader.feed(socket.readAll());
    }
    if (reader.header().typeOrRet < 0) {
        noteAnswer(); // an error reply is still an answer
        throw platform::OneWireError(QStringLiteral("%1: %2: owserver error %3 (no such device or property, or the "
                                                    "device did not answer)")
                                         .arg(describe(), path)
                                         .arg(reader.header().typeOrRet));
    }
    return reader.data();
}

void OwserverBackend::open()
{
    transact(owproto::encodeRequest(MessageType::Nop, QStringLiteral("/")), QStringLiteral("/"));
}

QStringList OwserverBackend::dir(const QString &path)
{
    return owproto::dirAllNames(transact(owproto::encodeRequest(MessageType::DirAll, path), path));
}

QString OwserverBackend::read(const QString &path)
{
    return owproto::readText(transact(owproto::encodeRequest(MessageType::Read, path), path));
}

void OwserverBackend::write(const QString &path, const QString &value)
{
    transact(owproto::encodeRequest(MessageType::Write, path, value.toUtf8()), path);
}

} // namespace onewire
