#include "owserverbackend.h"

#include "owserverprotocol.h"
#include "platform/errors.h"

#include <QDeadlineTimer>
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

QByteArray OwserverBackend::transact(const QByteArray &request, const QString &path)
{
    const auto fail = [&](const QString &why) {
        return platform::OneWireError(QStringLiteral("%1: %2: %3").arg(describe(), path, why));
    };
    QDeadlineTimer deadline(m_timeoutMs);
    QTcpSocket socket;
    socket.connectToHost(m_host, m_port);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        throw fail(QStringLiteral("cannot connect: %1").arg(socket.errorString()));
    socket.write(request);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        throw fail(QStringLiteral("cannot send: %1").arg(socket.errorString()));
    owproto::ReplyReader reader;
    while (!reader.complete()) {
        if (socket.bytesAvailable() == 0) {
            if (deadline.hasExpired())
                throw fail(QStringLiteral("no answer within %1 ms").arg(m_timeoutMs));
            if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                throw fail(socket.state() == QAbstractSocket::ConnectedState
                               ? QStringLiteral("no answer within %1 ms").arg(m_timeoutMs)
                               : QStringLiteral("connection closed before the reply"));
        }
        reader.feed(socket.readAll());
    }
    if (reader.header().typeOrRet < 0)
        throw fail(QStringLiteral("owserver error %1 (no such device or property, or the device "
                                  "did not answer)")
                       .arg(reader.header().typeOrRet));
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
