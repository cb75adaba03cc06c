#include "platform/database/answerdeadline.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <libpq-fe.h>
#include <sys/socket.h>

namespace dbaccess {

namespace {

// The only state a signal handler can reach is the process's own: these
// atomics (lock-free, so safe in the handler) are its whole interface.
std::atomic<int> g_fd{-1};
std::atomic<long long> g_deadlineNs{0};
std::atomic<unsigned> g_cuts{0};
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
        // early, which libpq and Qt's event loop both take in their stride.
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigevent ev{};
        ev.sigev_notify = SIGEV_SIGNAL;
        ev.sigev_signo = SIGALRM;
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
    void stop() const
    {
        if (!ok)
            return;
        const itimerspec none{};
        timer_settime(id, 0, &none, nullptr);
    }

    // Only async-signal-safe calls here: clock_gettime, shutdown,
    // timer_settime.
    static void expired(int)
    {
        const int saved = errno;
        const int fd = g_fd.load();
        if (fd >= 0) {
            const long long left = g_deadlineNs.load() - nowNs();
            if (left <= 0) {
                ::shutdown(fd, SHUT_RDWR);
                g_fd.store(-1);
                g_cuts.fetch_add(1);
            } else {
                // A signal of an earlier deadline: this one is later.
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
    g_fd.store(-1);
    g_deadlineNs.store(nowNs() + ms * 1000000LL);
    g_fd.store(m_fd);
    timer.set(ms * 1000000LL);
}

AnswerDeadline::~AnswerDeadline()
{
    if (m_fd < 0)
        return;
    const Timer &timer = Timer::instance();
    g_fd.store(-1);
    if (m_outerFd >= 0) {
        g_deadlineNs.store(m_outerDeadline);
        g_fd.store(m_outerFd);
        timer.set(m_outerDeadline - nowNs());
    } else {
        timer.stop();
    }
}

bool AnswerDeadline::cut() const
{
    return m_fd >= 0 && g_cuts.load() != m_cutsBefore;
}

} // namespace dbaccess
