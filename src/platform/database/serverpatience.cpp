#include "platform/database/serverpatience.h"

#include "platform/database/connectionpool.h"

#include <algorithm>
#include <ctime>

namespace dbaccess {

long long MonotonicNowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

ServerPatience::ServerPatience(ConnectionPool &pool, Patience patience, long long askedNs)
    : m_pool(pool), m_before(pool.terms())
{
    DeadlineTerms t;
    t.patience = patience;
    if (patience == Patience::PageRead) {
        const long long boundNs = pool.pageReadBound() * 1000000LL;
        const long long reading = std::max(boundNs / 2, boundNs - 2LL * pool.answerDeadline() * 1000000LL);
        t.boundNs = (askedNs > 0 ? askedNs : MonotonicNowNs()) + reading;
    }
    if (m_before.patience != Patience::UserWork)
        pool.setTerms(t);
    pool.enterPatience();
}

ServerPatience::~ServerPatience()
{
    m_pool.leavePatience();
    m_pool.setTerms(m_before);
}

} // namespace dbaccess
