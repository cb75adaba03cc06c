#pragma once
// How long a call on a server connection may go on while its server works
// on it: the patience rules of the answer deadline (AnswerDeadline).
//
// A call the server has not answered within the answer deadline is given
// up, unless its server is asked and found at work on it (the statement is
// running, or waiting on a lock) and the caller's patience allows more:
// - work the user started and watches (record thinning, the table
//   commands, the sensor columns a save adds) goes on up to the work's own bound from its start: work made
//   of many statements ends, all of it, within that bound, however long
//   the server works on each;
// - a page's read goes on up to the page's bound from the page's start,
//   and no read, nor batch of a long read, starts past it;
// - everything else (periodic and on/off rows, kept rows, table checks)
//   keeps the deadline.
// A call given up is cancelled on the server (CancelRequest) before its
// connection is cut.
//
// The terms are the pool's: ServerPatience sets them for the calls its own
// caller makes while it lives, on the thread that makes them. Its caller is
// known by its depth of waits that serve the event loop: work the loop runs
// inside one of its calls' waits (a timer's row, the minute work, a page
// served meanwhile) is another caller, whose calls have their own patience
// (the default unless it opens one), never the patience or the bound of the
// call it waits in. The first call of a scope that goes on past its
// deadline is told (ConnectionPool::reportBusy) as a line of the log, the
// later ones of the same scope only counted: a thinning of a hundred slow
// batches is one line, not a hundred.

namespace dbaccess {

class ConnectionPool;

// How long a call may go on while the server works on it.
enum class Patience {
    // Periodic and on/off rows, table checks: the deadline, then cancelled.
    Routine,
    // A page's read: up to its bound, then cancelled.
    PageRead,
    // Work the user started and watches: up to the work's bound from its
    // start, then cancelled.
    UserWork,
};

// How long one call may go on while its server works on it.
struct DeadlineTerms
{
    Patience patience = Patience::Routine;
    // For PageRead and UserWork: the monotonic time (ns, CLOCK_MONOTONIC)
    // after which a busy call is given up; 0: at the deadline.
    long long boundNs = 0;

    // The call is given up at `nowNs` (a monotonic time) even where its
    // server is at work on it.
    bool givesUpAt(long long nowNs) const
    {
        return patience == Patience::Routine || boundNs == 0 || nowNs >= boundNs;
    }
    // The bound has passed: work made of many statements starts no other.
    bool over(long long nowNs) const { return boundNs > 0 && nowNs >= boundNs; }
};

// The innermost patience of a pool (ServerPatience): its terms, the depth
// of waits it was opened at (-1: none), and whether a call of it was told
// busy already.
struct PatienceScope
{
    DeadlineTerms terms;
    int depth = -1;
    bool busyTold = false;
};

// CLOCK_MONOTONIC now, in ns (for DeadlineTerms::boundNs).
long long MonotonicNowNs();

// While alive, the calls on the pool's connections go on as long as
// `patience` allows while their server works on them; the terms before it
// come back at its end. A page's reads go on until the page's bound from
// its request (askedNs, CLOCK_MONOTONIC; 0: now) less two answer
// deadlines, the time a read begun just before then may still take: the
// page, and a page held behind it, answer within the bound. The bound is
// the pool's (ConnectionPool::pageReadBound) unless boundMs names a shorter
// one (a page served inside another caller's wait, which cannot go on
// before it returns). Work the user watches has the same time from its own
// start (askedNs and boundMs as for a page): it ends, cut where it stands
// then, in time for a page held behind it to answer within the page's
// bound. A page read inside such work keeps the work's terms; a routine
// call inside it (a row written between two of its steps) is routine; such
// work inside a page (or other work) of the same caller ends within the
// page's bound.
class ServerPatience
{
public:
    ServerPatience(ConnectionPool &pool, Patience patience, long long askedNs = 0, int boundMs = 0);
    ~ServerPatience();
    ServerPatience(const ServerPatience &) = delete;
    ServerPatience &operator=(const ServerPatience &) = delete;

    // The terms of its calls.
    const DeadlineTerms &terms() const { return m_terms; }
    // Its bound has passed (PageRead, UserWork): the work starts no other
    // statement.
    bool over() const { return m_terms.over(MonotonicNowNs()); }

private:
    ConnectionPool &m_pool;
    // The scope before it, back at its end.
    PatienceScope m_before;
    DeadlineTerms m_terms;
};

} // namespace dbaccess
