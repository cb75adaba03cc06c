#pragma once
// The Display Setup page ("display"): page look, header mode, display
// defaults, device formatting, content switches, chart parameters, client
// screen profiles, chart dimensions and the user type labels.

#include "platform/host/api/hostapi.h"

#include <QString>

struct PluginContext;

QString DisplayPage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response);
QString DisplayASP(PluginContext &ctx);
void AcceptDisplayChanges(PluginContext &ctx);
// The position of a screen-size label (exact text); 0 when none matches.
int ScreenSizeIndex(const QString &label);
