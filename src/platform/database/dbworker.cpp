#include "platform/database/dbworker.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace dbaccess {

// What the thread and its owner share; the thread holds it too, so a thread
// let go at the end never reaches freed memory.
struct DbWorker::Shared
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    bool ending = false;
    bool ended = false;
    // The thread was let go: what it still holds is never freed.
    bool letGo = false;
    std::thread::id id;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !jobs.empty() || ending; });
            if (letGo)
                return;
            if (jobs.empty()) {
                ended = true;
                changed.notify_all();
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
            delete job;
            lock.lock();
        }
    }
};

DbWorker::DbWorker() : m_shared(std::make_shared<Shared>())
{
    std::thread thread([shared = m_shared] { shared->run(); });
    m_shared->id = thread.get_id();
    thread.detach();
}

DbWorker::~DbWorker()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->ending = true;
    m_shared->changed.notify_all();
    if (m_shared->changed.wait_for(lock, std::chrono::milliseconds(m_endWaitMs), [this] { return m_shared->ended; }))
        return;
    m_shared->letGo = true;
    // Never freed: a job may reach a session, and through it its pool.
    new std::deque<Job>(std::move(m_shared->jobs));
    m_shared->jobs.clear();
}

void DbWorker::post(Job job)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->jobs.push_back(std::move(job));
    m_shared->changed.notify_all();
}

bool DbWorker::onWorker() const
{
    return std::this_thread::get_id() == m_shared->id;
}

} // namespace dbaccess
