#pragma once
// A deadline of our own on one wait for a server's answer on a libpq
// connection, and the question, before it runs out, whether the server is
// hung or busy.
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
// But a healthy server may also work on one statement for longer than the
// deadline (a thinning DELETE over a year of rows on a slow box, an
// aggregate over a year), and that is no outage. So while an AnswerDeadline
// is alive, a watcher thread waits with it: once half its time has gone
// without an answer, the watcher asks the server on a connection of its
// own, within what is left of the time, whether the call's backend
// (PQbackendPID) is still at work on it (active, or waiting on a lock).
// - No answer to that, or the backend is not at work (the answer was lost
//   on its way): when the time is out the watcher shuts the call's socket
//   down; libpq's wait wakes, finds the connection closed and fails the
//   call as a lost connection, and cut() tells the caller why.
// - The backend is at work, the server busy: the call goes on as long as
//   its Terms allow (asked again at every half time), then the statement is
//   cancelled on the server (pg_cancel_backend on the watcher's connection,
//   the same as PQcancel), so a given-up DELETE or INSERT never commits
//   behind the caller's back; cancelled() tells the caller, and busyMs()
//   how long the call went on beyond its deadline.
// Each call gets the time for itself (a long result read row by row or in
// batches starts it again at every row or batch), so a server that keeps
// answering is never asked.
//
// The watcher touches nothing of the loop's: what it knows of the call is
// set under one mutex as a call starts and cleared as it returns (one loop
// thread: calls never overlap; an inner deadline saves and restores the
// outer one). The socket is shut down and the statement cancelled under
// the same mutex, so never after the call returned and the number may
// belong to another socket.

typedef struct pg_conn PGconn;

namespace dbaccess {

// How long a call may go on while the server works on it.
enum class Patience {
    // Periodic and on/off rows, table checks: the deadline, then cancelled.
    Routine,
    // A page's read: up to its bound, then cancelled.
    PageRead,
    // Work the user started and watches: as long as the server works.
    UserWork,
};

// How long one call may go on while its server works on it.
struct DeadlineTerms
{
    Patience patience = Patience::Routine;
    // For PageRead: the monotonic time (ns, CLOCK_MONOTONIC) after which a
    // busy call is given up; 0: at the deadline.
    long long boundNs = 0;
};

class AnswerDeadline
{
public:
    using Terms = DeadlineTerms;

    // Nothing is armed when conn is null or ms <= 0.
    AnswerDeadline(PGconn *conn, int ms, Terms terms = {});
    ~AnswerDeadline();
    AnswerDeadline(const AnswerDeadline &) = delete;
    AnswerDeadline &operator=(const AnswerDeadline &) = delete;

    // The server did not answer (or the answer was lost) within the time
    // and the connection's socket was shut down.
    bool cut() const;
    // The server was busy with the call past what its terms allow, and the
    // statement was cancelled on the server.
    bool cancelled() const;
    // How long the call went on past its deadline because the server was
    // at work on it (0: it never had to).
    long long busyMs() const;

    // CLOCK_MONOTONIC now, in ns (for Terms::boundNs).
    static long long nowNs();

private:
    // Collects the call's results and restores the outer call.
    void finish() const;

    bool m_armed = false;
    unsigned long long m_call = 0;
    mutable bool m_finished = false;
    mutable bool m_cut = false;
    mutable bool m_cancelled = false;
    mutable long long m_busyNs = 0;
    // What an enclosing deadline had armed, armed again at the end.
    struct Outer;
    Outer *m_outer = nullptr;
};

} // namespace dbaccess
