/*
 * Funnels every change of interval or enabled state into one step that starts or stops the QTimer.
 */
#include "core/formtimer.h"

FormTimer::FormTimer(QObject *owner, int interval, bool enabled)
    : m_owner(owner), m_interval(interval), m_enabled(enabled)
{
    apply();
}

void FormTimer::onTick(std::function<void()> handler)
{
    // Without this the earlier handler would stay connected and run beside the new one on each
    // timeout.
    QObject::disconnect(m_connection);
    m_connection = QObject::connect(&m_timer, &QTimer::timeout, m_owner, std::move(handler));
}

void FormTimer::setInterval(int milliseconds)
{
    m_interval = milliseconds;
    apply();
}

void FormTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    apply();
}

void FormTimer::apply()
{
    if (m_enabled && m_interval > 0)
        m_timer.start(m_interval);
    else
        m_timer.stop();
}
