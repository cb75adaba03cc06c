#pragma once
// The age-graded walk of record thinning, apart from any database: it is fed
// the dates of the old rows in ID order and says which to keep.
//
// The oldest row is kept. From it, rows are kept one per `interval` minutes;
// the interval starts at the widest spacing (or lower, when the oldest row is
// newer than the last cut-off) and drops by one minute for every `step` days
// the walk advances, until it reaches the logging interval; there the walk
// ends and later rows keep their full density. A row exactly on the next
// keep time is kept without moving the keep time on, so the row after it is
// kept as well. With step <= 0 the interval stays at the widest spacing.
//
// Times are wall-clock seconds (local time as written, no zone), so a day is
// always 86400 seconds and calendar days are whole multiples of it.

#include <QtGlobal>

class ThinningWalk
{
public:
    // dci: the logging interval (minutes, >= 0); widest: the widest spacing
    // (minutes); step: days per one-minute drop; cutoffLast: now minus
    // WeedLastDays; first: the oldest row, which is kept.
    ThinningWalk(qint16 dci, qint16 widest, qint16 step, qint64 cutoffLast, qint64 first);

    // False once the interval has come down to the logging interval: the
    // rows from here on are not touched.
    bool active() const { return m_interval > m_dci; }
    // The verdict on the next row in ID order (call only while active):
    // true to keep it, false to delete it.
    bool keep(qint64 when);

    qint64 nextKeep() const { return m_nextKeep; }
    qint16 interval() const { return m_interval; }
    // Progress ticks so far: one per row passed and one per move of the keep
    // time.
    qint64 ticks() const { return m_ticks; }

private:
    qint16 m_dci;
    qint16 m_step;
    qint16 m_interval;
    qint64 m_nextKeep;
    qint64 m_boundary;
    qint64 m_ticks = 0;
};

// The step in days: the day span over (widest - dci) minutes, halves to
// even. Throws VbError: DivisionByZero when widest equals dci, Overflow
// beyond 16 bits.
qint16 ThinningStep(qint32 spanDays, qint16 widest, qint16 dci);
