#pragma once
// A wait with a time-out that can be ended early, and that runs nothing of
// the plug-in while it waits.
//
// Why it does not dispatch: the waiter is code in the middle of a host call
// (a page request waiting for an earlier one). Letting timer ticks or other
// host calls run inside it would re-enter the plug-in at a point where the
// caller's state is half done. So the thread is blocked, not yielded: no
// QTimer fires, no queued event is delivered, and Qt's event queue is left
// exactly as it was, to be handled after the wait returns.
//
// How it ends:
// - at its deadline, computed once from a monotonic clock (a change of the
//   wall clock cannot stretch or cut the wait), re-read each time the
//   blocking step returns early;
// - by Cancel(). The blocking step waits on a semaphore that Cancel()
//   releases, and QSemaphore may be released from any thread. On the
//   plug-in's single thread nothing else runs during the wait, so in practice
//   a Cancel() lands only before the wait (it has no effect: each wait starts
//   fresh), after it (harmless), or from code that runs inside the blocking
//   step. Tests install such a step (setBlocker) to drive the clock and
//   cancel from "inside" the wait without real time passing.
//
// Waking up for incoming input merely to re-read the clock would change
// nothing here, so the blocking step sleeps until the deadline or a cancel.
//
// One object serves one wait at a time; a second Wait() while one runs on the
// same object throws CWaitNDispatchError. WaitEnded is emitted once at the end
// of every wait that ran (not for Wait(0)), while IsWaiting() still holds, so
// a handler cannot start another wait on the same object.

#include "core/vbconvert.h"

#include <QObject>
#include <QSemaphore>
#include <atomic>
#include <functional>

class CWaitNDispatchError : public VbError
{
public:
    CWaitNDispatchError();
    QString source() const { return QStringLiteral("CWaitNDispatch"); }
};

class CWaitNDispatch : public QObject
{
    Q_OBJECT
public:
    // The error number of a re-entrant Wait (the automation error base plus 1001).
    static constexpr int ReentrantError = int(0x800403E9u);

    // Monotonic milliseconds; only differences are used.
    using Clock = std::function<qint64()>;
    // Blocks for at most `ms` milliseconds; returns true when the wait's
    // signal (Cancel) ended the block.
    using Blocker = std::function<bool(CWaitNDispatch &wait, qint64 ms)>;

    explicit CWaitNDispatch(QObject *parent = nullptr);
    ~CWaitNDispatch() override;

    bool IsWaiting() const { return m_waiting; }
    // Returns when `milliseconds` have passed or the wait was cancelled, then
    // emits WaitEnded. 0 or less returns at once without the signal.
    void Wait(qint32 milliseconds);
    // Ends a running wait; does nothing when none runs.
    void Cancel();

    // Test seams: the clock and the blocking step.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setBlocker(Blocker blocker) { m_blocker = std::move(blocker); }

signals:
    void WaitEnded();

private:
    bool block(qint64 ms);

    bool m_waiting = false;
    // A wait's signal exists (from Wait's start to its end) and is set.
    std::atomic<bool> m_hasEvent = false;
    std::atomic<bool> m_signalled = false;
    QSemaphore m_event;
    Clock m_clock;
    Blocker m_blocker;
};
