#pragma once
// The start-up procedure that the start entries of hspi run, and the loading
// of the hidden timer form (core/commandtimerform.h).

#include <QString>

struct PluginContext;

// Runs the whole start-up once; returns an empty text on success. Does
// nothing when any start entry (InitIO, InitIR, InitX10) has already run, so
// a second start entry never starts the plug-in twice.
QString InitHW(PluginContext &ctx);

// Loads the hidden timer form (its timers start); nothing when loaded already.
void LoadCommAndTimer(PluginContext &ctx);
