#pragma once
// The Temp05/08-Relay05 Setup page ("temp0x"): the board's firmware
// variants, watchdog characters, monitor window, the Relay05 and its
// command delay, the version device and the recorded relays.

#include "platform/host/api/hostapi.h"

#include <QString>

struct PluginContext;

QString Temp0xPage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response);
QString Temp0xASP(PluginContext &ctx);
void AcceptTemp0xChanges(PluginContext &ctx);
