#pragma once
// The path backend of a real bus: a small client of owserver, the daemon of
// the Linux 1-Wire stack that owns the serial or USB bus master. One short
// TCP connection per call, because owserver closes it after each reply
// unless asked otherwise, and a dead daemon then costs one refused connect.
// The calls block with a deadline: the library is synchronous by design and
// the plug-in's bus cycle expects an answer or an error, never a callback.
//
// A daemon that stops answering (stopped, hung, its host gone) would cost a
// whole deadline at every call of every poll. So after a call times out the
// backend backs off: calls fail at once, without the network, until the
// back-off has passed; each further time-out doubles it (10 s up to 5 min),
// and the first answer ends it. When a back-off has passed, the retry
// starts with one short probe (owserver's no-op message, ProbeTimeoutMs):
// only when the daemon answers it does the call itself go out with its full
// deadline (long enough for a conversion), so a frozen daemon costs at most
// the probe's second per retry. A refused connection costs nothing and
// does not back off. The state notifier hears one line when the daemon stops
// answering and one when it answers again.

#include "pathbackend.h"

#include <QDeadlineTimer>

namespace onewire {

class OwserverBackend final : public PathBackend
{
public:
    static constexpr int DefaultTimeoutMs = 5000;
    static constexpr int FirstBackoffMs = 10'000;
    static constexpr int MaxBackoffMs = 300'000;
    static constexpr int ProbeTimeoutMs = 1000;

    OwserverBackend(const QString &host, quint16 port, int timeoutMs = DefaultTimeoutMs);
    void setStateNotifier(StateNotifier notifier) override { m_notify = std::move(notifier); }
    // Test seam: shorter back-off steps.
    void setBackoff(int firstMs, int maxMs)
    {
        m_firstBackoffMs = firstMs;
        m_maxBackoffMs = maxMs;
    }

    void open() override;
    QStringList dir(const QString &path) override;
    QString read(const QString &path) override;
    void write(const QString &path, const QString &value) override;
    QString describe() const override;

private:
    QByteArray transact(const QByteArray &request, const QString &path);
    QByteArray exchange(const QByteArray &request, const QString &path, int timeoutMs);
    void noteFailure(const QString &why, bool timedOut);
    void noteAnswer();

    QString m_host;
    quint16 m_port;
    int m_timeoutMs;
    int m_firstBackoffMs = FirstBackoffMs;
    int m_maxBackoffMs = MaxBackoffMs;
    int m_backoffMs = 0; // 0: not backing off
    QDeadlineTimer m_quietUntil;
    bool m_answering = true;
    StateNotifier m_notify;
};

} // namespace onewire
