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
// deadline; a short-lived thread waits for its word up to then, and ends
// with it. A process, not a request of our own making: the backend's
// secret key and the address libpq actually reached (one of several hosts,
// a pooler) are libpq's alone, and PQcancel is documented as safe where
// only async-signal-safe calls are allowed, as they are in a child forked
// from a process with threads.
//
// A request that arrives after its statement ended finds the backend idle
// and is dropped by the server; a request still on its way when the call
// returns is waited for (within its deadline) before the connection takes
// another statement, and a connection whose request is still out then
// takes none (see AnswerDeadline).

#include <memory>

typedef struct pg_conn PGconn;

namespace dbaccess {

class CancelRequest
{
public:
    // The key of conn's backend; an empty request where libpq has none.
    explicit CancelRequest(PGconn *conn);
    ~CancelRequest();
    CancelRequest(const CancelRequest &) = delete;
    CancelRequest &operator=(const CancelRequest &) = delete;

    bool valid() const;

    // Sends the request (once; later calls do nothing) and returns without
    // waiting for it. At `untilNs` (CLOCK_MONOTONIC) a request still
    // unanswered is given up: its sender is ended.
    void send(long long untilNs);
    // The request was sent and the server took it, or failed it, by
    // `untilNs` and within the send's deadline; false when it was still on
    // its way then (a server or relay that does not answer) or never sent.
    bool waitSent(long long untilNs) const;
    // The server took the request (the statement, if still running, ends
    // with query_canceled, 57014). Only meaningful after waitSent().
    bool delivered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace dbaccess
