#include "platform/database/dbworker.h"

#include <semaphore.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace dbaccess {

// What the thread and its owners share; the thread holds it too, so a
// thread let go at the end never reaches freed memory.
struct DbWorker::Shared
{
    Shared() { sem_init(&wakes, 0, 0); }
    ~Shared() { sem_destroy(&wakes); }

    std::mutex mutex;
    // One count per job posted and per call to end: the thread sleeps on
    // it only while it is zero. A post wakes the thread (a system call)
    // only when the thread sleeps, and the thread takes the queue's mutex
    // afresh, never handed over: a condition variable's waiter comes back
    // holding a mutex marked contended, and its next unlock made one more
    // system call on every job.
    sem_t wakes;
    // The thread ended: an owner waiting in endBy wakes on it.
    std::condition_variable endedChanged;
    std::deque<Job> jobs;
    bool ending = false;
    bool ended = false;
    // The thread was let go: what it still holds is never freed.
    bool letGo = false;
    std::thread::id id;

    void wake()
    {
        sem_post(&wakes);
    }

    void run()
    {
        for (;;) {
            while (sem_wait(&wakes) != 0 && errno == EINTR) {
            }
            std::unique_lock lock(mutex);
            if (letGo)
                return;
            if (jobs.empty()) {
                // A count of the end's, with every job run: the thread ends.
                if (!ending)
                    continue;
                ended = true;
                endedChanged.notify_all();
                return;
            }
            auto *job = new Job(std::move(jobs.front()));
            jobs.pop_front();
            lock.unlock();
            (*job)();
            lock.lock();
            // A job may hold the last reference to a session whose end
            // gives its connection back to an owner that is gone.
            if (letGo)
                return;
            lock.unlock();
            // Its captures may hold the thread's last owner (~DbWorker,
            // which takes the mutex).
            delete job;
        }
    }
};

bool DbWorker::startDetached(std::function<void()> run)
{
    try {
        std::thread(std::move(run)).detach();
        return true;
    } catch (const std::system_error &e) {
        errno = e.code().value();
        return false;
    }
}

DbWorker::DbWorker(const ThreadStart &start) : m_shared(std::make_shared<Shared>())
{
    const bool started = start([shared = m_shared] {
        {
            std::lock_guard lock(shared->mutex);
            shared->id = std::this_thread::get_id();
        }
        shared->run();
    });
    if (!started)
        throw std::system_error(errno ? errno : EAGAIN, std::generic_category(), "no thread could be started");
}

DbWorker::~DbWorker()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->ending = true;
    }
    m_shared->wake();
}

bool DbWorker::endBy(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->ending = true;
    m_shared->wake();
    if (m_shared->endedChanged.wait_until(lock, deadline, [this] { return m_shared->ended; }))
        return true;
    if (m_shared->letGo)
        return false;
    m_shared->letGo = true;
    // Never freed: a job may reach a session, and through it its pool.
    new std::deque<Job>(std::move(m_shared->jobs));
    m_shared->jobs.clear();
    return false;
}

void DbWorker::post(Job job)
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->jobs.push_back(std::move(job));
    }
    // Woken once the mutex is free: a thread woken while the caller still
    // held it would only sleep again on the mutex.
    m_shared->wake();
}

bool DbWorker::onWorker() const
{
    std::lock_guard lock(m_shared->mutex);
    return std::this_thread::get_id() == m_shared->id;
}

} // namespace dbaccess
