#pragma once
// Saving the sensors' error counts into their [Devices] entries.
//
// Defined in errorcounts_standin.cpp (saves nothing) until the error-count
// saver is built; its builder then deletes that file and defines it in the
// real code.

struct PluginContext;

void SaveErrorCounts(PluginContext &ctx);
