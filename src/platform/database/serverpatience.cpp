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

ServerPatience::ServerPatience(ConnectionPool &pool, Patience patience, long long askedNs, int boundMs)
    : m_pool(pool), m_before(pool.patienceScope())
{
    PatienceScope scope;
    scope.depth = pool.waitDepth();
    scope.terms.patience = patience;
    if (patience == Patience::PageRead || patience == Patience::UserWork) {
        const int bound = boundMs > 0 ? std::min(boundMs, pool.pageReadBound()) : pool.pageReadBound();
        const long long boundNs = bound * 1000000LL;
        const long long reading = std::max(boundNs / 2, boundNs - 2LL * pool.answerDeadline() * 1000000LL);
        scope.terms.boundNs = (askedNs > 0 ? askedNs : MonotonicNowNs()) + reading;
    }
    if (m_before.depth == scope.depth) {
        // Inside another patience of the same caller: one scope of busy
        // lines, and work the user watches keeps its terms for a page read
        // inside it.
        scope.busyTold = m_before.busyTold;
        if (m_before.terms.patience == Patience::UserWork && patience == Patience::PageRead)
            scope.terms = m_before.terms;
        // Work inside a page or other work ends within its bound.
        if (patience == Patience::UserWork && m_before.terms.boundNs > 0)
            scope.terms.boundNs = std::min(scope.terms.boundNs, m_before.terms.boundNs);
    }
    m_terms = scope.terms;
    pool.setPatienceScope(scope);
}

ServerPatience::~ServerPatience()
{
    PatienceScope before = m_before;
    // A busy line told inside it counts for the same caller's outer scope.
    if (before.depth == m_pool.patienceScope().depth)
        before.busyTold = before.busyTold || m_pool.patienceScope().busyTold;
    m_pool.setPatienceScope(before);
}

} // namespace dbaccess
