#pragma once
// The path backend of a real bus: a small client of owserver, the daemon of
// the Linux 1-Wire stack that owns the serial or USB bus master. One short
// TCP connection per call, because owserver closes it after each reply
// unless asked otherwise, and a dead daemon then costs one refused connect.
// The calls block with a deadline: the library is synchronous by design and
// the plug-in's bus cycle expects an answer or an error, never a callback.

#include "pathbackend.h"

namespace onewire {

class OwserverBackend final : public PathBackend
{
public:
    static constexpr int DefaultTimeoutMs = 5000;

    OwserverBackend(const QString &host, quint16 port, int timeoutMs = DefaultTimeoutMs);

    void open() override;
    QStringList dir(const QString &path) override;
    QString read(const QString &path) override;
    void write(const QString &path, const QString &value) override;
    QString describe() const override;

private:
    QByteArray transact(const QByteArray &request, const QString &path);

    QString m_host;
    quint16 m_port;
    int m_timeoutMs;
};

} // namespace onewire
