#pragma once
// Trigger evaluation: for one device, each of the plug-in's triggers on it
// tests its enabled conditions (rate of change, crossing the upper or lower
// limit, inside or outside the band, delta to a second device above or
// below a limit), then applies persistence (TriggerDwell) and repetition
// (RetriggerMinutes). Firing hands the trigger string back to the host
// (HostCallback::CheckTrigger), which runs the events carrying it.
//
// Timing, all at whole seconds and strictly later-than: a first firing
// needs the conditions to hold more than 30 seconds plus TriggerDwell after
// the last evaluation that found them not holding; while they keep holding
// the event fires again once RetriggerMinutes less 30 seconds have passed.

#include <QString>

struct PluginContext;

// Evaluates every loaded trigger on the device (case ignored). Failures are
// logged ("EvaluateTrigger:") and end the call.
void EvaluateTrigger(PluginContext &ctx, const QString &DeviceCode);

// The reload test, then every logged device and every enabled forecast
// device, in that order. Failures are logged (" EvaluateTemperatureTrigger:").
void EvaluateTemperatureTrigger(PluginContext &ctx);

// hspi.CheckTrigger: the reload test, then the one device while
// EnableTriggers is on. A failing host event count reaches the caller.
void CheckTrigger(PluginContext &ctx, const QString &DeviceCode);

// hspi.CheckTemperatureTrigger: EvaluateTemperatureTrigger while
// EnableTriggers is on.
void CheckTemperatureTrigger(PluginContext &ctx);
