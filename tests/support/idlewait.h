#pragma once
// Watching a process that should be idle: an event-loop wait that sleeps
// between its checks (runUntil spins, so the waiting itself would be the
// cost measured), the count of descriptor wake-ups the loop delivers, and
// the CPU time the process used.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <functional>
#include <sys/resource.h>

namespace idlewait {

// Runs the event loop, checking done() every 20 ms, until it holds or ms
// have passed; the loop sleeps in between.
inline bool sleepUntil(const std::function<bool()> &done, int ms = 30000)
{
    if (done())
        return true;
    QDeadlineTimer deadline(ms);
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    check.start();
    loop.exec();
    return done();
}

// User and system CPU time of this process so far, in seconds.
inline double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts, while it lives, the times the event loop woke for a descriptor
// (a socket notifier firing: a port read or written, or a dead one that
// polls readable for ever).
class DescriptorWakeups : public QObject
{
public:
    DescriptorWakeups() { QCoreApplication::instance()->installEventFilter(this); }
    ~DescriptorWakeups() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::SockAct)
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

} // namespace idlewait
