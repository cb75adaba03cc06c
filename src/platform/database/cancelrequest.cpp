#include "platform/database/cancelrequest.h"

#include "platform/database/serverpatience.h"

#include <chrono>
#include <condition_variable>
#include <libpq-fe.h>
#include <mutex>
#include <thread>

namespace dbaccess {

struct CancelRequest::State
{
    PGcancel *key = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool sent = false;
    bool done = false;
    bool delivered = false;

    ~State()
    {
        if (key)
            PQfreeCancel(key);
    }
};

CancelRequest::CancelRequest(PGconn *conn) : m_state(std::make_shared<State>())
{
    m_state->key = conn ? PQgetCancel(conn) : nullptr;
}

CancelRequest::~CancelRequest() = default;

bool CancelRequest::valid() const
{
    return m_state->key != nullptr;
}

void CancelRequest::send()
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->key || m_state->sent)
            return;
        m_state->sent = true;
    }
    // The thread holds the key for as long as libpq may need it, past this
    // object's end if the server never takes the request.
    std::thread([state = m_state] {
        char why[256] = {0};
        const bool ok = PQcancel(state->key, why, int(sizeof why)) == 1;
        std::lock_guard lock(state->mutex);
        state->delivered = ok;
        state->done = true;
        state->changed.notify_all();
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
    return true;
}

bool CancelRequest::delivered() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->delivered;
}

} // namespace dbaccess
