#include "platform/database/answerdeadline.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <libpq-fe.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dbaccess {

namespace {

// The only state a signal handler can reach is the process's own: these
// atomics (lock-free, so safe in the handler) are its whole interface.
std::atomic<int> g_fd{-1};
std::atomic<long long> g_deadlineNs{0};
std::atomic<unsigned> g_cuts{0};
// When the timer is set to fire; 0 when it is not. It is left running when
// a call returns and set again only when a deadline comes before it: one
// signal at most per deadline's time while calls run, and one after the
// last, where setting and stopping it at every call (every row of a read)
// cost more than the read's own work.
std::atomic<long long> g_timerAtNs{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long long>::is_always_lock_free);

long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct Timer
{
    timer_t id{};
    bool ok = false;

    Timer()
    {
        struct sigaction sa{};
        sa.sa_handler = &Timer::expired;
        // Calls the signal interrupts are started again; poll() returns
        // early (EINTR), which libpq, Qt's event loop and the pool's
        // question all take in their stride.
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        // The signal goes to the thread that makes the calls (the loop's),
        // never to a thread of a library: their waits are not stirred, and
        // the handler cannot run while the loop closes the socket it holds
        // and another thread takes the number for a new one.
        sigevent ev{};
        ev.sigev_notify = SIGEV_THREAD_ID;
        ev.sigev_signo = SIGALRM;
        ev._sigev_un._tid = gettid();
        ok = sigaction(SIGALRM, &sa, nullptr) == 0 && timer_create(CLOCK_MONOTONIC, &ev, &id) == 0;
    }

    // In nanoseconds from now; 0 stops the timer.
    void set(long long ns) const
    {
        if (!ok)
            return;
        itimerspec spec{};
        // A time already past still fires (0 would stop the timer).
        ns = ns < 0 ? 1 : ns;
        spec.it_value.tv_sec = time_t(ns / 1000000000LL);
        spec.it_value.tv_nsec = long(ns % 1000000000LL);
        timer_settime(id, 0, &spec, nullptr);
    }
    // Fires by `deadline` at the latest.
    void fireBy(long long deadline) const
    {
        const long long at = g_timerAtNs.load();
        if (at != 0 && at <= deadline)
            return;
        g_timerAtNs.store(deadline);
        set(deadline - nowNs());
    }

    // Only async-signal-safe calls here: clock_gettime, shutdown,
    // timer_settime.
    static void expired(int)
    {
        const int saved = errno;
        g_timerAtNs.store(0);
        const int fd = g_fd.load();
        if (fd >= 0) {
            const long long deadline = g_deadlineNs.load();
            const long long left = deadline - nowNs();
            if (left <= 0) {
                ::shutdown(fd, SHUT_RDWR);
                g_fd.store(-1);
                g_cuts.fetch_add(1);
            } else {
                // Set for an earlier call: this one's deadline is later.
                g_timerAtNs.store(deadline);
                instance().set(left);
            }
        }
        errno = saved;
    }

    static const Timer &instance()
    {
        static const Timer timer;
        return timer;
    }
};

} // namespace

AnswerDeadline::AnswerDeadline(PGconn *conn, int ms)
{
    if (!conn || ms <= 0 || PQsocket(conn) < 0)
        return;
    const Timer &timer = Timer::instance();
    m_fd = PQsocket(conn);
    m_cutsBefore = g_cuts.load();
    m_outerFd = g_fd.load();
    m_outerDeadline = g_deadlineNs.load();
    const long long deadline = nowNs() + ms * 1000000LL;
    g_fd.store(-1);
    g_deadlineNs.store(deadline);
    g_fd.store(m_fd);
    timer.fireBy(deadline);
}

AnswerDeadline::~AnswerDeadline()
{
    if (m_fd < 0)
        return;
    g_fd.store(-1);
    if (m_outerFd >= 0) {
        g_deadlineNs.store(m_outerDeadline);
        g_fd.store(m_outerFd);
        Timer::instance().fireBy(m_outerDeadline);
    }
}

bool AnswerDeadline::cut() const
{
    return m_fd >= 0 && g_cuts.load() != m_cutsBefore;
}

} // namespace dbaccess
