#pragma once
// One half ("on" or "off") of a conditional device action: the condition
// (one of the LimitCondition texts) is tested on the value source against
// the limits, and when it holds and the device is not yet in the wanted
// state the device is switched, the change is written to its discrete table
// and the event's action status device is refreshed.

#include <QString>

struct PluginContext;

// Whether the condition holds. `sourceDevice` is the device whose on/off
// state "On" and "Off" test ("" for none). A text that is not one of the
// LimitCondition texts (exact case) never holds.
bool LimitConditionHolds(PluginContext &ctx, const QString &condition, float value, float LL, float UL,
                         const QString &sourceDevice);

// True only when this call switched the device. onOff is "on" or "off"
// (exact case); any other word switches nothing. Failures are logged
// ("DoAction:") and give false; a command already sent stays sent.
bool DoAction(PluginContext &ctx, const QString &device, const QString &LL, const QString &UL, const QString &source,
              const QString &condition, const QString &onOff, const QString &EventName);
