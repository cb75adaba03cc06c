#pragma once
// The one thread of the database layer that talks to servers.
//
// A server connection (Qt's driver, the libpq handle under it) may be used
// only by the thread that made it, and a call on it waits for the server as
// long as the server takes. So every server connection of a pool is made,
// used, kept idle and closed on this thread: the event loop hands it each
// call as a job, in order, and waits for the answer in a wait that serves
// the loop (workercall.h). Jobs run one after the other, so the calls of
// this thread never overlap (the answer deadline's watcher follows one call
// at a time).
//
// A job touches nothing of the program's state: it holds what it works on
// by value or through shared pointers, and what the loop must learn from it
// travels back with its answer.
//
// The thread is ended when its owner goes: the jobs still queued run (the
// idle connections are closed), bounded by the time the owner gives; a
// thread still held by a server after that is let go, and what it holds is
// never freed (the process is ending; nothing of it may touch an owner that
// is gone).

#include <functional>
#include <memory>

namespace dbaccess {

class DbWorker
{
public:
    DbWorker();
    // Ends the thread within endWaitMs (see above).
    ~DbWorker();
    DbWorker(const DbWorker &) = delete;
    DbWorker &operator=(const DbWorker &) = delete;

    using Job = std::function<void()>;
    // Runs job on the thread after the jobs before it.
    void post(Job job);
    // The calling thread is the worker.
    bool onWorker() const;

    // How long the destructor waits for the queued jobs, in ms.
    void setEndWait(int ms) { m_endWaitMs = ms; }

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    int m_endWaitMs = 1000;
};

} // namespace dbaccess
