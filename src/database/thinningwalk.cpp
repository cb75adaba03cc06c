/*
 * Holds the arithmetic of the walk: ThinningStep turns a day span into days per one-minute drop,
 * the constructor sets the first keep time and the first drop boundary, and keep() moves both
 * forward as the rows pass.
 */
#include "database/thinningwalk.h"

#include "core/vbconvert.h"


namespace {

constexpr qint64 Minute = 60;
constexpr qint64 Day = 86400;

qint64 dayOf(qint64 secs)
{
    // Rounds down for negative times too: -1 falls in day -1, where plain division would give 0.
    return secs >= 0 ? secs / Day : -((-secs + Day - 1) / Day);
}

qint16 startInterval(qint16 widest, qint16 step, qint64 cutoffLast, qint64 first)
{
    if (first < cutoffLast || step <= 0)
        return widest;
    // Widest 60, step 10 and an oldest row 50 days past the cut-off start at 55.
    const double days = double(dayOf(first) - dayOf(cutoffLast));
    return CInt(double(widest) - days / double(step));
}

} // namespace

qint16 ThinningStep(qint32 spanDays, qint16 widest, qint16 dci)
{
    const qint32 minutes = qint32(widest) - qint32(dci);
    if (minutes < -32768 || minutes > 32767)
        throw VbError(VbError::Overflow);
    if (minutes == 0)
        throw VbError(VbError::DivisionByZero);
    return CInt(double(spanDays) / double(minutes));
}

ThinningWalk::ThinningWalk(qint16 dci, qint16 widest, qint16 step, qint64 cutoffLast, qint64 first)
    // A negative logging interval would let the interval reach 0 and the
    // keep time stand still.
    : m_dci(qMax<qint16>(dci, 0)), m_step(step), m_interval(startInterval(widest, step, cutoffLast, first)),
      m_nextKeep(first + m_interval * Minute), m_boundary(first + step * Day)
{
}

bool ThinningWalk::keep(qint64 when)
{
    const bool kept = when >= m_nextKeep;
    if (kept) {
        // A gap can move the keep time several times: at 60 minutes, a row 2.5 hours in moves it
        // from 1 to 3 hours.
        while (m_interval > m_dci && when > m_nextKeep) {
            if (m_step > 0)
                while (m_interval > m_dci && m_boundary <= when) {
                    --m_interval;
                    m_boundary += m_step * Day;
                }
            m_nextKeep += m_interval * Minute;
            ++m_ticks;
        }
    }
    ++m_ticks;
    return kept;
}
