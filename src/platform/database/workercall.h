#pragma once
// One call handed to the database worker (dbworker.h), and how its caller
// waits for it.
//
// The caller (the event loop) waits in a CallWait: the pool's hook makes
// one that serves the event loop (the program's own, counted in with the
// other waits of the loop), and without a hook the wait simply blocks (the
// database layer on its own: its tests). The worker wakes it, from its own
// thread, when the call is done or has rows for it.
//
// What the call and its caller share is a WorkerCall, held by both: a
// caller that gives up (a stop) leaves it to the worker, which finishes the
// call on its own copies and wakes no one.
//
// Rows of a long read come to the caller in batches (RowBatch): the caller
// hands each row to its sink on its own thread while the worker reads the
// next batch, and the worker stops reading while MaxBatches wait, so a read
// holds at most that many batches however long it is. A sink that fails,
// or a caller that gives up, stops the read: the worker's next hand-over
// throws RowsStopped and the read ends as any failed read does.
//
// The effects a call has on the loop's state (the pool learning that a
// server went silent, a busy server's line) are gathered as notes and run
// by the caller when the call has returned, before its answer or failure
// is handed on; a call given up leaves them unrun.

#include "platform/database/session.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

typedef struct pg_result PGresult;
typedef struct pg_conn PGconn;

namespace dbaccess {

class CancelChildren;
class CancelRequest;

// The SQLSTATE-like code of a call its caller gave up (the service stops):
// in class 08, so it counts as the database not answering, and the
// statement may have been carried out.
inline constexpr const char *CallAbandoned = "08V01";

// A wait for the worker, on the caller's side.
class CallWait
{
public:
    virtual ~CallWait() = default;
    // Returns once wake() was called (from any thread, also before this
    // wait began) or the wait was abandoned; it may return earlier.
    virtual void wait() = 0;
    virtual void wake() = 0;
    // The caller's waits were abandoned (the service stops): the call is
    // given up.
    virtual bool abandoned() const { return false; }
    // The wait turns the caller's event loop (timers and socket notifiers
    // run while it waits).
    virtual bool servesLoop() const { return false; }
};
using CallWaitFactory = std::function<std::unique_ptr<CallWait>()>;

// The plain wait: blocks the calling thread.
class BlockingCallWait final : public CallWait
{
public:
    void wait() override;
    void wake() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_woken = false;
};

// A batch of rows of a long read: a result libpq read, or rows the driver
// read.
struct RowBatch
{
    std::shared_ptr<PGresult> pg;
    QList<Row> rows;
};

// Thrown on the worker when the caller no longer takes rows.
class RowsStopped : public std::runtime_error
{
public:
    RowsStopped() : std::runtime_error("the rows are no longer taken") {}
};

class WorkerCall
{
public:
    static constexpr size_t MaxBatches = 2;

    // Worker side. The connection the call runs on, for cancel(), and the
    // list its cancel request's child joins.
    void setConnection(PGconn *conn, const std::shared_ptr<CancelChildren> &children = {});
    void handOver(RowBatch batch);
    void note(std::function<void()> effect);
    void fail(std::exception_ptr failure);
    void finish();
    bool stopped() const;

    // Caller side: waits in `wait` until the call is done, handing each
    // batch to `take` meanwhile (on the caller's thread). False when the
    // wait was abandoned before the call was done (the call is stopped
    // then). A failure of `take` stops the call and is thrown on. The worker
    // holds the wait too while it wakes it, so it wakes it outside the
    // call's mutex: the caller, woken, never meets the worker still in it.
    bool await(std::shared_ptr<CallWait> wait, const std::function<void(RowBatch &)> &take = {});
    // Runs the notes, then throws the call's failure if it had one.
    void settle();
    void stop();
    // Stops the call, and cancels its statement on the server if one is
    // out (libpq's cancel request, CancelRequest: the caller never waits
    // for the server, and the request is given up at the end of the
    // cancel's grace).
    void cancel();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_space;
    std::deque<RowBatch> m_batches;
    std::vector<std::function<void()>> m_notes;
    std::exception_ptr m_failure;
    // Under the mutex: the registered wait, taken to be woken once the
    // mutex is let go.
    std::shared_ptr<CallWait> waitToWake() const { return m_wait; }
    std::shared_ptr<CallWait> m_wait;
    std::shared_ptr<CancelRequest> m_cancelRequest;
    bool m_done = false;
    bool m_stopped = false;
};

} // namespace dbaccess
