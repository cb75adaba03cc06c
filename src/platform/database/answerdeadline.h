#pragma once
// A deadline of our own on one wait for a server's answer on a libpq
// connection.
//
// libpq waits for an answer in poll() with no limit, inside Qt's driver as
// inside our own calls, and every statement runs on the event loop: a
// server that stops answering on an open connection (a hung or stopped
// server process, a disk that stalls it, a relay that stops passing bytes)
// would hold the loop, every page, timer and stop behind it, for as long as
// the silence lasts. TCP's own limits do not see it: the kernel of a
// stopped server still acknowledges what is sent, and a socket on the same
// machine has no such limit at all. A server-side statement time-out is no
// help either: a hung server enforces nothing.
//
// While an AnswerDeadline is alive, a timer signal comes once its time is
// out, and the handler shuts the connection's socket down: libpq's wait
// wakes, finds the connection closed and fails the call as a lost
// connection, and cut() tells the caller why. Each call gets the time for
// itself (a long result read row by row or in batches starts it again at
// every row or batch), so a server that keeps answering is never cut short;
// one that sends nothing for the whole time counts as not answering.
//
// The handler reaches only process-wide state: the socket being waited on
// and its deadline are kept in atomics, set as a call starts and cleared as
// it returns (one thread: calls never overlap). The timer is left running
// between calls, so a signal may come while no call waits (at most one per
// deadline's time): it then does nothing, and what it interrupts starts
// again or, like poll(), returns early with EINTR.

typedef struct pg_conn PGconn;

namespace dbaccess {

class AnswerDeadline
{
public:
    // Nothing is armed when conn is null or ms <= 0.
    AnswerDeadline(PGconn *conn, int ms);
    ~AnswerDeadline();
    AnswerDeadline(const AnswerDeadline &) = delete;
    AnswerDeadline &operator=(const AnswerDeadline &) = delete;

    // The time ran out and the connection's socket was shut down.
    bool cut() const;

private:
    int m_fd = -1;
    unsigned m_cutsBefore = 0;
    // What an enclosing deadline had armed, armed again at the end.
    int m_outerFd = -1;
    long long m_outerDeadline = 0;
};

} // namespace dbaccess
