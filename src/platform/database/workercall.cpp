/*
 * Passes row batches, notes and a failure from a worker thread to its waiting caller through state
 * guarded by one mutex. The worker calls finish last; the caller loops in await and then collects
 * notes and failure with settle. A wake only prompts another look at that state, so an early or
 * repeated one does no harm.
 */
#include "platform/database/workercall.h"

#include "platform/database/answerdeadline.h"
#include "platform/database/cancelrequest.h"

#include <QScopeGuard>
#include <libpq-fe.h>

namespace dbaccess {

void BlockingCallWait::wait()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_woken; });
    // Uses up the wake, so the next wait blocks again; several wakes before one wait count as one.
    m_woken = false;
}

void BlockingCallWait::wake()
{
    std::lock_guard lock(m_mutex);
    m_woken = true;
    m_changed.notify_all();
}

void WorkerCall::setConnection(PGconn *conn, const std::shared_ptr<CancelChildren> &children)
{
    auto request = conn ? std::make_shared<CancelRequest>(conn, children) : nullptr;
    std::lock_guard lock(m_mutex);
    m_cancelRequest = std::move(request);
}

void WorkerCall::cancel()
{
    std::shared_ptr<CancelRequest> request;
    {
        std::lock_guard lock(m_mutex);
        // A call already done gets no cancel request, since its connection may be at other work by
        // then.
        request = m_done ? nullptr : m_cancelRequest;
    }
    // Called with the mutex released, because stop() locks it itself.
    stop();
    // A hung server may take the cancel's connection and never answer it:
    // the request is given up at the end of the grace.
    if (request)
        request->send(MonotonicNowNs() + AnswerDeadline::CancelGraceMs * 1000000LL);
}

void WorkerCall::handOver(RowBatch batch)
{
    std::shared_ptr<CallWait> wait;
    {
        std::unique_lock lock(m_mutex);
        // stop() also ends this wait, so a worker held up by a full queue gets out by the throw
        // below.
        m_space.wait(lock, [this] { return m_stopped || m_batches.size() < MaxBatches; });
        if (m_stopped)
            throw RowsStopped();
        m_batches.push_back(std::move(batch));
        wait = waitToWake();
    }
    if (wait)
        wait->wake();
}

void WorkerCall::note(std::function<void()> effect)
{
    std::lock_guard lock(m_mutex);
    m_notes.push_back(std::move(effect));
}

// Only stores the failure; the caller goes on waiting until finish().
void WorkerCall::fail(std::exception_ptr failure)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(failure);
}

void WorkerCall::finish()
{
    std::shared_ptr<CallWait> wait;
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
        wait = waitToWake();
    }
    if (wait)
        wait->wake();
}

bool WorkerCall::stopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

void WorkerCall::stop()
{
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_batches.clear();
    m_space.notify_all();
}

bool WorkerCall::await(std::shared_ptr<CallWait> held, const std::function<void(RowBatch &)> &take)
{
    CallWait &wait = *held;
    {
        std::lock_guard lock(m_mutex);
        // Registered before the first look at the queue: a finish() that came earlier shows in
        // m_done, a later one wakes this wait.
        m_wait = std::move(held);
    }
    // A wake the worker took before this ends may still come: the wait it
    // holds lives until then, and is woken for nothing.
    const auto unregister = qScopeGuard([this] {
        std::lock_guard lock(m_mutex);
        m_wait.reset();
    });
    for (;;) {
        std::optional<RowBatch> batch;
        bool done = false;
        {
            std::lock_guard lock(m_mutex);
            if (!m_batches.empty()) {
                batch = std::move(m_batches.front());
                m_batches.pop_front();
                m_space.notify_all();
            } else {
                // m_done counts only once the queue is empty, so batches handed over before
                // finish() still reach the caller.
                done = m_done;
            }
        }
        // The batch is taken with the mutex free, so the worker can queue the next one meanwhile.
        if (batch) {
            if (take) {
                try {
                    take(*batch);
                } catch (...) {
                    stop();
                    throw;
                }
            }
            continue;
        }
        if (done)
            return true;
        // Looked at after m_done, so a call that has finished returns true even if the wait was
        // abandoned.
        if (wait.abandoned()) {
            stop();
            return false;
        }
        wait.wait();
    }
}

void WorkerCall::settle()
{
    std::vector<std::function<void()>> notes;
    std::exception_ptr failure;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out so that the notes run without the mutex and a second settle() does not run
        // them again.
        notes.swap(m_notes);
        failure = m_failure;
    }
    for (const auto &n : notes)
        n();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace dbaccess
