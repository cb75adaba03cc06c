#pragma once
// Event registrations of plug-ins (RegisterEventCB) and delivery of device
// events to them. Events are queued and delivered from the event loop, in
// the order they happened, never inside the host call that caused them: a
// plug-in that changes a device from its own event handler is not re-entered.

#include "platform/host/api/hostapi.h"

#include <QObject>
#include <deque>
#include <functional>
#include <vector>

namespace host {

class HostEvents : public QObject
{
    Q_OBJECT
public:
    using Logger = std::function<void(const QString &text)>;

    explicit HostEvents(Logger log, QObject *parent = nullptr);

    // Registering the same sink again replaces its mask; mask 0 removes it.
    void registerSink(int mask, HostEventSink *sink);
    // Drops every registration and every queued event (at shutdown, before
    // the plug-in's objects go away).
    void clear();
    int maskOf(const HostEventSink *sink) const;

    // parms[0] is the event type.
    void post(const QVariantList &parms);

private:
    void deliver();

    struct Registration
    {
        int mask;
        HostEventSink *sink;
    };
    Logger m_log;
    std::vector<Registration> m_sinks;
    std::deque<QVariantList> m_queue;
    bool m_scheduled = false;
};

} // namespace host
