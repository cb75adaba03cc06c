#pragma once
// The trends page ("/Temperature.asp"): the request controller that settles
// the period, the group and the chart flags, and the page writer.
//
// The page is written into ctx.web.gTrendPageBuffer. A chart redraw (the
// chart page's own re-post) is answered with the chart page alone.

struct PluginContext;
struct TrendRequest;

// The trends page module of the page dispatcher (a post from the groups
// page is answered with the groups page). Each call builds its own request.
void Temperature_ASP(PluginContext &ctx);
// The same, settling the page in `request` (which the caller then reads).
void Temperature_ASP(PluginContext &ctx, TrendRequest &request);
// A post of the page's own form: period, group, include flags, defaults.
void ClientRequest(PluginContext &ctx, TrendRequest &request);
// Writes the page for the settled request; `showChart` asks for the mini
// graphs, their legend and the chart.
void FormatTemperatureScreen(PluginContext &ctx, TrendRequest &request, bool showChart);
