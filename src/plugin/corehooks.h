#pragma once
// Wiring of the core's hooks (core/corehooks.h) to the subsystems above it.

struct PluginContext;

// Connects ctx.core.hooks to the sensor routines, the control, setup and
// serial services of ctx (which must be set and outlive ctx's use) and leaves
// OpenInBrowser to the desktop.
void WireCoreHooks(PluginContext &ctx);
