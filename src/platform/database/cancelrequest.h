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
// when a call is armed; the request may then be sent from any thread. It
// is sent on a short-lived thread of its own: libpq's PQcancel waits for
// the server to take it with no limit, and a hung server never does, so
// the sender waits for it only up to a bound and leaves it behind.
//
// A request that arrives after its statement ended finds the backend idle
// and is dropped by the server; a request still on its way when the call
// returns is waited for (within its bound) before the connection takes
// another statement (see AnswerDeadline).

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
    // waiting for it.
    void send();
    // The request was sent and the server took it, or failed it, by
    // `untilNs` (CLOCK_MONOTONIC); false when it is still on its way then
    // (a server that does not answer) or was never sent.
    bool waitSent(long long untilNs) const;
    // The server took the request (the statement, if still running, ends
    // with query_canceled, 57014). Only meaningful after waitSent().
    bool delivered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace dbaccess
