#pragma once
// The thread of one server connection.
//
// A server connection (Qt's driver, the libpq handle under it) may be used
// only by the thread that made it, and a call on it waits for the server as
// long as the server takes. So every server connection of a pool has a
// thread of its own: the connection is made, used, kept idle and closed on
// it, and the event loop hands it each call of the session that holds the
// connection as a job, in order, and waits for the answer in a wait that
// serves the loop (workercall.h). A session holds its connection, and with
// it the thread, alone: no other caller's job ever queues on it, so a call
// made while another is waited for (the loop serves timers and pages
// inside the wait) runs on its own connection's thread, never behind the
// call it is waited inside.
//
// A job touches nothing of the program's state: it holds what it works on
// by value or through shared pointers, and what the loop must learn from it
// travels back with its answer.
//
// The thread ends when its last owner lets it go (the session whose
// connection was closed, the idle list that closed it): the jobs still
// queued run first (the connection's close), and nothing waits for them.
// The pool's own end waits for its idle connections' threads within a
// bound (endBy); a thread still held by a server after that is let go, and
// what it holds is never freed (the process is ending; nothing of it may
// touch an owner that is gone).

#include <chrono>
#include <functional>
#include <memory>

namespace dbaccess {

class DbWorker
{
public:
    // Starts `run` on a detached thread of its own; false (errno set) when
    // none could be started (a task limit reached). Replaceable, so the
    // tests make it fail.
    using ThreadStart = std::function<bool(std::function<void()> run)>;
    static bool startDetached(std::function<void()> run);

    // Throws std::system_error when the thread cannot start: nothing is
    // left of it then.
    explicit DbWorker(const ThreadStart &start = startDetached);
    // Lets the thread end once its queued jobs have run (see above); never
    // waits, so the last owner may be a job of the thread itself.
    ~DbWorker();
    DbWorker(const DbWorker &) = delete;
    DbWorker &operator=(const DbWorker &) = delete;

    using Job = std::function<void()>;
    // Runs job on the thread after the jobs before it.
    void post(Job job);
    // The calling thread is the worker.
    bool onWorker() const;

    // Ends the thread once its queued jobs have run, waiting for that until
    // `deadline`; a thread not ended by then is let go. True when it ended.
    bool endBy(std::chrono::steady_clock::time_point deadline);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace dbaccess
