#pragma once
// The host's device events as the plug-in handles them.
//
// Registered with hs.RegisterEventCB by the settings load; the host then
// calls HSEvent for
// - device status changes (type 4): passed on to CheckDeviceEvent, which logs
//   the on/off transitions of the plug-in's own on/off devices;
// - device string changes (type 64) of devices in CalibratedDictionary
//   (devices another program writes and the plug-in recalibrates): the first
//   number of the new text is calibrated, formatted, and written back 50 ms
//   after the last such event by StringTimer.
//
// Each device has its own pending text, and StringTimer writes every device
// that changed since it last fired, in the order of their first change: a
// burst of changes to several devices loses none of them. The pending text
// stays after it was written, so the string-change event that the host
// reports for our own write is recognised and dropped, and does not get
// calibrated a second time.
//
// Events before the plug-in is ready and after shutdown began are ignored.

#include "platform/host/api/hostapi.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>

struct PluginContext;

class HostEventCallback : public QObject, public host::HostEventSink
{
    Q_OBJECT
public:
    static constexpr int StringTimerInterval = 50; // ms

    explicit HostEventCallback(PluginContext &ctx, QObject *parent = nullptr);

    // Never throws: a failure is logged as "HSEvent" and the event dropped.
    void HSEvent(const QVariantList &parms) override;

    // StringTimer's work: writes every due device's pending text. A failed
    // write is logged and the others are still written.
    void StringTimerElapsed();

    // The one-shot write-back timer (tests read its state).
    const QTimer &StringTimer() const { return m_stringTimer; }
    // The text last set pending for a device (kept after it was written).
    QString PendingString(const QString &deviceCode) const { return m_pending.value(deviceCode); }
    // Devices waiting for StringTimer, in order.
    QStringList DueDevices() const { return m_due; }

private:
    void statusChange(const QVariantList &parms);
    void stringChange(const QVariantList &parms);

    PluginContext &m_ctx;
    QTimer m_stringTimer;
    QHash<QString, QString> m_pending;
    QStringList m_due;
};
