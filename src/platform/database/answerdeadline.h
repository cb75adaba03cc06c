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
// aggregate over a year, another client's lock), and that is no outage.
// So while an AnswerDeadline is alive, a watcher thread waits with it:
// - Where the caller's patience (ServerPatience) could let the call go on,
//   the watcher asks the server, once half the time has gone without an
//   answer, on a connection of its own and within what is left of the
//   time, whether the call's backend (PQbackendPID) is running a statement
//   (pg_stat_activity: active, or waiting on a lock). Only that answer
//   lets the call go on past its deadline, as long as its Terms allow
//   (asked again at every half time). Any other (idle, `disabled` where
//   the server does not track activity, no such backend behind a pooler,
//   a refused connection, no answer) lets it go on no longer.
// - A call given up, at its deadline or at the end of its patience, is
//   cancelled with libpq's cancel request (CancelRequest; its key taken as
//   the call is armed), never by a backend number. A server that then ends
//   the statement within a short grace (CancelGraceMs) was busy: the call
//   fails with the server's query_canceled, cancelled() says so, nothing of
//   the statement was committed, and busyMs() tells how long the call went
//   on beyond its deadline. A server that sends nothing within the grace is
//   silent: the watcher shuts the call's socket down, libpq's wait wakes,
//   finds the connection closed and fails the call as a lost connection,
//   and cut() tells the caller why.
// Each call gets the time for itself (a long result read row by row or in
// batches starts it again at every row or batch), so a server that keeps
// answering is never asked.
//
// The watcher touches nothing of the calling thread's: what it knows of the
// call is set under one mutex as a call starts and cleared as it returns
// (each calling thread has a watcher of its own, so its calls never
// overlap; an inner deadline saves and restores the outer one). The socket is shut down under the same
// mutex, so never after the call returned and the number may belong to
// another socket; a cancel request still on its way when the call returns
// is waited for (within the grace) before the connection takes another
// statement, and a connection whose request is still out after the grace
// is shut down (retired) instead: the session opens a new one for its next
// statement.

#include "platform/database/serverpatience.h"

#include <memory>

typedef struct pg_conn PGconn;

namespace dbaccess {

class CancelChildren;

class AnswerDeadline
{
public:
    using Terms = DeadlineTerms;

    // Nothing is armed when conn is null or ms <= 0. The call's cancel
    // request lists its child in `children` (its pool's).
    AnswerDeadline(PGconn *conn, int ms, Terms terms = {}, const std::shared_ptr<CancelChildren> &children = {});
    ~AnswerDeadline();
    AnswerDeadline(const AnswerDeadline &) = delete;
    AnswerDeadline &operator=(const AnswerDeadline &) = delete;

    // The server did not answer (or the answer was lost) within the time
    // and the connection's socket was shut down.
    bool cut() const;
    // The call was given up and its cancel request sent, and the server
    // answered within the grace, its connection whole: a call that failed
    // then failed by the cancel (the server was busy).
    bool cancelled() const;
    // The call came back, but its cancel request was still out at the end
    // of the grace: the connection's socket was shut down, and the
    // connection takes no other statement (a request served late would
    // cancel it). Also a call whose answer had come whole when its socket
    // was shut down at the end of the grace (its own thread, not the
    // server, was late): it is not cut, and its connection takes no other
    // statement either.
    bool retired() const;
    // How long the call went on past its deadline because the server was
    // at work on it (0: it never had to).
    long long busyMs() const;
    // How long the call ran, from its start to its return (a cancelled
    // call: until the server ended it).
    long long ranMs() const;

    // Nothing could be armed because the watcher's thread could not start
    // (a task limit reached): the errno, 0 when armed or not asked to be.
    // The call must not be made unwatched (see Session::answered).
    int unwatched() const;

    // CLOCK_MONOTONIC now, in ns (for Terms::boundNs).
    static long long nowNs() { return MonotonicNowNs(); }

    // How long a server has, once the cancel request is sent, to end the
    // statement before it counts as silent and the connection is cut.
    static constexpr int CancelGraceMs = 2000;

private:
    // Collects the call's results and restores the outer call.
    void finish() const;

    PGconn *m_conn = nullptr;
    bool m_armed = false;
    int m_unwatched = 0;
    unsigned long long m_call = 0;
    mutable bool m_finished = false;
    mutable bool m_cut = false;
    mutable bool m_cancelled = false;
    mutable bool m_retired = false;
    mutable long long m_busyNs = 0;
    long long m_startNs = 0;
    mutable long long m_ranNs = 0;
    // What an enclosing deadline had armed, armed again at the end.
    struct Outer;
    Outer *m_outer = nullptr;
};

} // namespace dbaccess
