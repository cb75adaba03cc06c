#pragma once
// The Database Setup page ("database"): the sensor and forecast databases,
// their tables and columns, the provider, the thinning values, and the
// maintenance actions. The actions that delete or replace stored data run
// only when the same post carries the box ConfirmDatabaseAction.

#include "platform/host/api/hostapi.h"

#include <QString>

struct PluginContext;

QString DatabaseUIPage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response);
QString DatabaseUIASP(PluginContext &ctx);
void AcceptDatabaseUIChanges(PluginContext &ctx);
