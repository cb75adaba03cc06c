#pragma once
// The waits between attempts to open a board port that is gone: the first
// after `first`, each following one twice as long as the one before, never
// longer than `longest`. A port that stays away for a day is thus tried
// about once a minute, and one that was only pulled and plugged back is read
// again within a second or two.

#include <algorithm>
#include <chrono>

class Backoff
{
public:
    using Wait = std::chrono::milliseconds;

    explicit Backoff(Wait first = Wait(1000), Wait longest = Wait(60000))
        : m_first(std::max(first, Wait(1))), m_longest(std::max(longest, m_first)), m_next(m_first)
    {
    }

    // The wait before the next attempt; the one after it is doubled.
    Wait next()
    {
        const Wait wait = m_next;
        m_next = std::min(m_next * 2, m_longest);
        return wait;
    }

    // The port is back (or given up): the next loss starts with `first`.
    void reset() { m_next = m_first; }

private:
    Wait m_first;
    Wait m_longest;
    Wait m_next;
};
