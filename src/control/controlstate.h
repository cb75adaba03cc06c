#pragma once
// Trigger and device control state primed by the start-up.

#include "control/plugintrigger.h"
#include "platform/script/scriptengine.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>

struct PluginContext;

// Stand-in for the limit expressions until they are wired: an empty text is
// 0, a plain number (with the user's decimal sign) is that number; anything
// else is logged as "Expression <text>/" and gives 0.
float PlainNumberExpression(PluginContext &ctx, const QString &text);
#include <memory>

struct ControlState
{
    bool TriggerActionBusy = false;
    bool RemovingMonitoredEvent = false;
    // Number of trigger entries at the last load; -1 forces the first load.
    qint32 PriorTriggerUbound = -1;
    bool TriggersDirty = false;
    qint32 MonitoredEventCount = 0;
    // On newer hosts the action status devices wait for the control timer,
    // which clears this and creates them.
    bool ActionStatusDevicesPending = true;
    // Option texts of the action user interface.
    QStringList LimitCondition;
    QStringList ContinueOption;

    // The monitored-event table: entries 1..MonitoredEventCount are in use,
    // without gaps (position 0 is never used).
    struct MonitoredRow
    {
        QString MonitoredDevice; // upper case
        QString MonitoredLL;
        QString MonitoredUL;
        QString MonitoredOnSource;  // a device code or "Elapsed Time (minutes)"
        QString MonitoredOffSource;
        QString MonitoredOnCondition;  // a LimitCondition text
        QString MonitoredOffCondition;
        QString MonitoredCondOnDevice;
        QString MonitoredCondOffDevice;
        bool MonitoredCondOnState = false; // true: the device must be on
        bool MonitoredCondOffState = false;
        // 0 inactive, 2 one on/off cycle, 3 until switched by hand, 4 forever.
        qint16 MonitoredMode = 0;
        qint16 MonitoredStatus = 0; // host status of the device when entered
        qint32 MonitoredElapsed = 0; // control-timer ticks
    };
    struct MonitoredEntry
    {
        QString MonitoredEventName;
        std::array<MonitoredRow, 3> rows;
    };
    static constexpr int MaxMonitoredEvents = 100;
    std::array<MonitoredEntry, MaxMonitoredEvents + 1> MonitoredEvent;

    // Names of the plug-in's event actions collected at start-up, in the
    // order they were handled; the monitored cycle turns their status
    // devices back on while their event is still monitored.
    QStringList DeviceActionCollection;
    // A limit, rate or value text of an action as a number. Never throws;
    // failures are logged and give a number.
    std::function<float(PluginContext &, const QString &)> Expression = PlainNumberExpression;
    // The pause between two looks for the action-list script's answer at
    // start-up (milliseconds). Unset: a CWaitNDispatch wait, which keeps
    // the event loop serving meanwhile. Tests replace it.
    std::function<void(qint32)> ActionListWait;
    // A collection of the action status devices is running (it waits for
    // the action-list script); a timer tick inside that wait must not start
    // a second one.
    bool ActionCollectionRunning = false;
    // The plug-in's triggers and the host's event count at their last load.
    PluginTriggerTable PluginTrigger;
    qint16 KnownEventCount = 0;
    // The engine of limit expressions, made by the start-up before the
    // settings are read (CreateExpressionScript, control/expression.h).
    std::unique_ptr<script::ScriptEngine> ExpressionScript;
};
