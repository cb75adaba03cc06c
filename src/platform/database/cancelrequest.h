#pragma once
// libpq's cancel request for the statement a connection is running: how a
// statement given up is ended on the server, however the server is
// reached.
//
// The request is what psql sends on Ctrl-C: a connection of its own to the
// server's address carrying the backend's key, which the server (or a
// connection pooler in front of it, with its own keys) matches to the
// right statement. It takes no connection slot, so a server at its limit
// still takes it, and it names no backend by a number the client would
// have to trust: a pooler's client sees the pooler's numbers, which may
// name another client's backend on the server.
//
// The key is taken (PQgetCancel) on the thread that owns the connection,
// when a call is armed; the request may then be sent from any thread, with
// a deadline of the sender's: by then it has been answered, or it is given
// up and nothing of it is left running. libpq's PQcancel waits for the
// server's answer with no limit (libpq 15 has no cancel with a time-out,
// and a peer that takes the connection and never answers is what a hung
// server or a silent relay is), and a thread cannot be ended from outside.
// So PQcancel runs in a child process of its own, which is ended at the
// deadline. A process, not a request of our own making: the backend's
// secret key and the address libpq actually reached (one of several hosts,
// a pooler) are libpq's alone, and PQcancel is documented as safe where
// only async-signal-safe calls are allowed, as they are in a child forked
// from a process with threads.
//
// Nothing of a request outlives the service, however silent the peer:
// - a short-lived thread of the request's own forks the child, waits for
//   its word up to the deadline, kills it then and reaps it; it starts
//   before the fork, so a thread that cannot start leaves no child behind;
// - the child dies with that thread, and so with the process (a
//   parent-death signal, checked against a parent already gone before it
//   was set), and holds nothing of the service's: its standard output and
//   error are /dev/null (a supervisor reading the service's output sees it
//   end with the service), and every other inherited descriptor is closed;
// - the children still out are listed (CancelChildren), and the pool's
//   end kills and reaps them before the service exits.
// A request that does not reach the server (refused, no answer by the
// deadline, a process or thread that could not start, descriptors that
// could not be closed) is told once, with its reason.
//
// A request that arrives after its statement ended finds the backend idle
// and is dropped by the server; a request still on its way when the call
// returns is waited for (within its deadline) before the connection takes
// another statement, and a connection whose request is still out then
// takes none (see AnswerDeadline).

#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <vector>

typedef struct pg_conn PGconn;

namespace dbaccess {

// The cancel requests' children of one pool, while they are out, and where
// a request that failed is told.
class CancelChildren
{
public:
    using Report = std::function<void(const QString &line)>;
    // Where a failed request is told (called from the request's thread);
    // without one, on the database layer's logging category.
    void setReport(Report report);
    void tell(const QString &line) const;

    // Kills and reaps every child still out; one forked after this is
    // killed at once. The pool's end.
    void endAll();
    // Children out now.
    int count() const;

    // The request's thread. A child just forked; false when endAll came
    // first (it is killed and reaped then).
    bool adopt(pid_t child);
    // Kills the child, unless it was reaped already.
    void kill(pid_t child);
    // Waits for the child's end and reaps it; false when endAll did.
    bool reap(pid_t child, int &status);

private:
    mutable std::mutex m_mutex;
    std::vector<pid_t> m_out;
    bool m_ending = false;
    mutable std::mutex m_reportMutex;
    Report m_report;
};

// What the request asks of the system, each step replaceable (tests make
// them fail).
struct CancelSystem
{
    // fork(2): the child's number, 0 in the child, -1 with errno.
    std::function<pid_t()> fork;
    // Starts `run` on a detached thread of its own; false (errno set) when
    // none could be started.
    std::function<bool(std::function<void()> run)> startThread;
    // In the child, async-signal-safe: closes every descriptor from 3 on
    // but `keep`; 0, or -1 with errno.
    int (*closeInherited)(int keep) = nullptr;

    static CancelSystem real();
};

class CancelRequest
{
public:
    // The key of conn's backend; an empty request where libpq has none.
    // Its child is listed in `children` (a list of its own when none is
    // given).
    explicit CancelRequest(PGconn *conn, std::shared_ptr<CancelChildren> children = {},
                           CancelSystem system = CancelSystem::real());
    ~CancelRequest();
    CancelRequest(const CancelRequest &) = delete;
    CancelRequest &operator=(const CancelRequest &) = delete;

    bool valid() const;

    // Sends the request (once; later calls do nothing) and returns without
    // waiting for it. At `untilNs` (CLOCK_MONOTONIC), moved on by the time
    // its own steps took (ownStepsNs), a request still unanswered is given
    // up: its sender is ended.
    void send(long long untilNs);
    // The request was sent and the server took it, or failed it, by
    // `untilNs` and within the send's deadline; false when it was still on
    // its way then (a server or relay that does not answer) or never sent.
    bool waitSent(long long untilNs) const;
    // The server took the request (the statement, if still running, ends
    // with query_canceled, 57014). Only meaningful after waitSent().
    bool delivered() const;
    // How long the request's own steps took before its process could
    // speak to the server (its thread's start and the fork), in ns; -1
    // while they still run. The request's deadline is moved on by as
    // much: a loaded machine's slow start is no time of the server's.
    long long ownStepsNs() const;
    // Why the request did not reach the server (empty while it is out, or
    // when it did).
    QString failure() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace dbaccess
