#include "core/cwaitndispatch.h"

#include <QElapsedTimer>
#include <limits>

CWaitNDispatchError::CWaitNDispatchError()
    : VbError(CWaitNDispatch::ReentrantError,
              QStringLiteral("This function is not reentrant. If you want to wait for a second period use a new "
                             "object"))
{
}

namespace {

qint64 monotonicMs()
{
    static const QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origin.elapsed();
}

} // namespace

CWaitNDispatch::CWaitNDispatch(QObject *parent) : QObject(parent), m_clock(monotonicMs)
{
}

CWaitNDispatch::~CWaitNDispatch()
{
    Cancel();
}

bool CWaitNDispatch::block(qint64 ms)
{
    if (m_blocker)
        return m_blocker(*this, ms);
    const int slice = int(qMin<qint64>(ms, std::numeric_limits<int>::max()));
    return m_event.tryAcquire(1, slice);
}

void CWaitNDispatch::Wait(qint32 milliseconds)
{
    if (milliseconds <= 0)
        return;
    if (m_waiting)
        throw CWaitNDispatchError();

    m_waiting = true;
    m_hasEvent = true;
    m_signalled = false;
    m_event.acquire(m_event.available()); // a fresh, unsignalled event
    const qint64 deadline = m_clock() + milliseconds;

    for (;;) {
        const qint64 remaining = deadline - m_clock();
        if (remaining <= 0 || m_signalled)
            break;
        if (block(remaining) || m_signalled)
            break;
    }

    m_signalled = true;
    emit WaitEnded();
    m_hasEvent = false;
    m_event.acquire(m_event.available());
    m_waiting = false;
}

void CWaitNDispatch::Cancel()
{
    if (!m_hasEvent || m_signalled.exchange(true))
        return;
    m_event.release();
}
