#pragma once
// The Interface Setup page ("interface"): data collection methods, units,
// bad readings, trigger timing, process options and debug logs, with the
// raw-data, error-count reset and adapter search buttons.

#include "platform/host/api/hostapi.h"

#include <QString>

struct PluginContext;

QString InterfacePage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response);
QString InterfaceASP(PluginContext &ctx);
// The accept routine: an action button, or the checked save of every field
// followed by the settings reload, the environment and the board ports.
void AcceptInterfaceChanges(PluginContext &ctx);
