// The thread under one server connection: its jobs run in the order they
// were posted, on a thread of their own, also when many are posted from
// many threads at once; its last owner never waits for it, and the jobs
// still queued then run first, and a job may hold that last owner.
#include "platform/database/dbworker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using dbaccess::DbWorker;
using namespace std::chrono_literals;

namespace {

// A flag a test waits on, bounded so that a fault fails instead of hanging.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    // Notified under the mutex: a waiter that returns may end the gate.
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool waitOpen(std::chrono::seconds bound = 60s)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, bound, [this] { return open; });
    }
};

} // namespace

TEST(WorkerThread, JobsFromManyThreadsRunEachOnceInEachPostersOrderOnTheWorker)
{
    constexpr int Posters = 4;
    constexpr int Each = 5000;
    auto worker = std::make_unique<DbWorker>();
    // Written by the worker's jobs alone, read once the end has waited.
    std::vector<std::vector<int>> seen(Posters);
    std::atomic<int> offWorker = 0;
    std::atomic<int> undrained = 0;
    std::vector<std::thread> posters;
    for (int p = 0; p < Posters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < Each; ++i) {
                worker->post([&, p, i] {
                    if (!worker->onWorker())
                        ++offWorker;
                    seen[p].push_back(i);
                });
                // Now and then the poster waits until the thread has run
                // all it was given, so that posts find the thread asleep as
                // well as at work.
                if (i % 512 == 0) {
                    auto drained = std::make_shared<Gate>();
                    worker->post([drained] { drained->release(); });
                    if (!drained->waitOpen())
                        ++undrained;
                }
            }
        });
    }
    for (std::thread &t : posters)
        t.join();
    ASSERT_TRUE(worker->endBy(std::chrono::steady_clock::now() + 60s));
    EXPECT_EQ(offWorker.load(), 0);
    EXPECT_EQ(undrained.load(), 0);
    for (int p = 0; p < Posters; ++p) {
        ASSERT_EQ(seen[p].size(), size_t(Each)) << "poster " << p;
        for (int i = 0; i < Each; ++i)
            ASSERT_EQ(seen[p][i], i) << "poster " << p;
    }
}

TEST(WorkerThread, TheLastOwnerGoesAtOnceAndTheQueuedJobsStillRun)
{
    Gate busy;
    Gate allRan;
    auto ran = std::make_shared<std::atomic<int>>(0);
    {
        DbWorker worker;
        worker.post([&busy] { busy.waitOpen(); });
        for (int i = 0; i < 3; ++i)
            worker.post([ran, &allRan] {
                if (++*ran == 3)
                    allRan.release();
            });
        // The owner goes while the first job still runs: it does not wait.
    }
    EXPECT_EQ(ran->load(), 0);
    busy.release();
    EXPECT_TRUE(allRan.waitOpen());
    EXPECT_EQ(ran->load(), 3);
}

TEST(WorkerThread, AJobMayHoldTheThreadsLastOwner)
{
    Gate gone;
    auto worker = std::make_shared<DbWorker>();
    // The job's captures hold the only owner left; dropping them ends the
    // thread from the thread itself.
    worker->post([worker, &gone]() mutable {
        worker.reset();
        gone.release();
    });
    worker.reset();
    EXPECT_TRUE(gone.waitOpen());
}

TEST(WorkerThread, AnIdleThreadEndsAtOnceWithItsEnd)
{
    DbWorker worker;
    std::atomic<bool> ran = false;
    worker.post([&ran] { ran = true; });
    // Whether the job ran before the end was asked or not, the end comes
    // after it and finds the thread asleep or about to sleep.
    EXPECT_TRUE(worker.endBy(std::chrono::steady_clock::now() + 60s));
    EXPECT_TRUE(ran.load());
}
