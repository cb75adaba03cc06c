/*
 * Queues posted events and hands each, from the event loop, to the sinks whose mask shares a bit
 * with its type. One zero-delay timer serves a burst of posts, and deliver() empties the queue in
 * posting order. Sinks are held as plain pointers, so a sink must be removed before it is
 * destroyed.
 */
#include "platform/host/hostevents.h"

#include <QTimer>

namespace host {

HostEvents::HostEvents(Logger log, QObject *parent) : QObject(parent), m_log(std::move(log)) {}

void HostEvents::registerSink(int mask, HostEventSink *sink)
{
    if (!sink)
        return;
    std::erase_if(m_sinks, [sink](const Registration &r) { return r.sink == sink; });
    if (mask != 0)
        m_sinks.push_back({mask, sink});
}

void HostEvents::clear()
{
    m_sinks.clear();
    m_queue.clear();
}

int HostEvents::maskOf(const HostEventSink *sink) const
{
    for (const Registration &r : m_sinks) {
        if (r.sink == sink)
            return r.mask;
    }
    return 0;
}

void HostEvents::post(const QVariantList &parms)
{
    if (parms.isEmpty() || m_sinks.empty())
        return;
    m_queue.push_back(parms);
    if (!m_scheduled) {
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] { deliver(); });
    }
}

void HostEvents::deliver()
{
    // Cleared before the loop so a post from a handler can set a new timer; if this loop already
    // took that event, the later call finds an empty queue.
    m_scheduled = false;
    while (!m_queue.empty()) {
        const QVariantList parms = m_queue.front();
        m_queue.pop_front();
        const int type = parms.constFirst().toInt();
        // A handler may register or clear sinks: walk a copy and ask again
        // before each call.
        const std::vector<Registration> sinks = m_sinks;
        for (const Registration &r : sinks) {
            // Mask 6 lets type 4 through but not type 1; a sink removed meanwhile has mask 0 and
            // is skipped.
            if ((maskOf(r.sink) & type) == 0)
                continue;
            try {
                r.sink->HSEvent(parms);
            } catch (const std::exception &e) {
                m_log(QStringLiteral("event %1 handler failed: %2").arg(type).arg(QString::fromUtf8(e.what())));
            }
        }
    }
}

} // namespace host
