#include "platform/database/cancelrequest.h"

#include "platform/database/serverpatience.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <libpq-fe.h>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace dbaccess {

struct CancelRequest::State
{
    PGcancel *key = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool sent = false;
    bool done = false;
    bool delivered = false;
    // Given up at the sender's deadline, unanswered.
    bool expired = false;

    ~State()
    {
        if (key)
            PQfreeCancel(key);
    }

    void end(bool ok, bool unanswered)
    {
        std::lock_guard lock(mutex);
        delivered = ok;
        expired = unanswered;
        done = true;
        changed.notify_all();
    }
};

namespace {

// In the child: nothing but async-signal-safe calls (the parent's other
// threads may hold any lock). It keeps only the pipe of its word: the
// parent's sockets are not held open by it.
[[noreturn]] void sendFromChild(PGcancel *key, int word)
{
    if (word > 3)
        ::close_range(3, unsigned(word) - 1, 0);
    ::close_range(unsigned(word) + 1, ~0U, 0);
    char why[256];
    const char ok = PQcancel(key, why, int(sizeof why)) == 1 ? 1 : 0;
    [[maybe_unused]] const ssize_t n = ::write(word, &ok, 1);
    ::_exit(0);
}

// The child's word by `untilNs`: true when it came (ok: the server took the
// request), false when the deadline came first.
bool awaitWord(int fd, long long untilNs, bool &ok)
{
    for (;;) {
        const long long left = untilNs - MonotonicNowNs();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left / 1000000 + 1));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char word = 0;
        ssize_t n = 0;
        while ((n = ::read(fd, &word, 1)) < 0 && errno == EINTR) {
        }
        // Nothing read: the child died before it could say (SIGPIPE from a
        // peer that closed); the request is over, not delivered.
        ok = n == 1 && word == 1;
        return true;
    }
}

} // namespace

CancelRequest::CancelRequest(PGconn *conn) : m_state(std::make_shared<State>())
{
    m_state->key = conn ? PQgetCancel(conn) : nullptr;
}

CancelRequest::~CancelRequest() = default;

bool CancelRequest::valid() const
{
    return m_state->key != nullptr;
}

void CancelRequest::send(long long untilNs)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->key || m_state->sent)
            return;
        m_state->sent = true;
    }
    int word[2];
    if (::pipe2(word, O_CLOEXEC) != 0) {
        m_state->end(false, false);
        return;
    }
    const pid_t child = ::fork();
    if (child == 0)
        sendFromChild(m_state->key, word[1]);
    ::close(word[1]);
    if (child < 0) {
        ::close(word[0]);
        m_state->end(false, false);
        return;
    }
    // Ends by the deadline: the child is ended then if it has not spoken.
    std::thread([state = m_state, child, fd = word[0], untilNs] {
        bool ok = false;
        const bool answered = awaitWord(fd, untilNs, ok);
        if (!answered)
            ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::close(fd);
        state->end(ok, !answered);
    }).detach();
}

bool CancelRequest::waitSent(long long untilNs) const
{
    std::unique_lock lock(m_state->mutex);
    if (!m_state->sent)
        return false;
    while (!m_state->done) {
        const long long left = untilNs - MonotonicNowNs();
        if (left <= 0)
            return false;
        m_state->changed.wait_for(lock, std::chrono::nanoseconds(left));
    }
    return !m_state->expired;
}

bool CancelRequest::delivered() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->delivered;
}

} // namespace dbaccess
