#pragma once
// When a self-refreshing page should reload: timed by the periodic row.

#include <QtGlobal>

struct PluginContext;

// Seconds a chart page waits before reloading, timed to land 20 seconds
// before the next database row is due; 60 when nothing is logged or the
// time is already close; 0 after a logged failure.
qint32 NextRefreshInterval(PluginContext &ctx);
