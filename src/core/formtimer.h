#pragma once
// A timer with the two properties every timer of the plug-in is driven by:
// Interval (milliseconds) and Enabled. It ticks every Interval ms while it is
// enabled, and never while its interval is 0 or less, whatever Enabled says
// (a plain QTimer with interval 0 would fire on every pass of the event
// loop instead).
//
// Assigning Interval while enabled restarts the count from that moment;
// enabling a timer that is already enabled changes nothing. A tick's handler
// runs on the owner's thread and dies with the owner.

#include <QObject>
#include <QTimer>
#include <functional>

class FormTimer
{
public:
    FormTimer(QObject *owner, int interval, bool enabled);
    FormTimer(const FormTimer &) = delete;
    FormTimer &operator=(const FormTimer &) = delete;

    // The handler of every tick (one per timer; a second call replaces it).
    void onTick(std::function<void()> handler);

    int Interval() const { return m_interval; }
    void setInterval(int milliseconds);
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // Ticks are actually being scheduled (enabled with a positive interval).
    bool isRunning() const { return m_timer.isActive(); }

    // Qt's default coarse timer may fire up to 5 % early; a timer that is
    // armed for the moment its work falls due is made precise.
    void setTimerType(Qt::TimerType type) { m_timer.setTimerType(type); }

private:
    void apply();

    QObject *m_owner;
    QTimer m_timer;
    QMetaObject::Connection m_connection;
    int m_interval;
    bool m_enabled;
};
