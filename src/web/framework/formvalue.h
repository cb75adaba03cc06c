#pragma once
// The posted fields of the page request in service (ctx.web.gRequest).

#include <QString>

struct PluginContext;

// The value of a posted field of the page request in service; HostError when
// no request is in service.
QString GetFormValue(PluginContext &ctx, const QString &name);
