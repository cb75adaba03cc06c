#pragma once
// The setup window's 1-Wire pieces: the completion of missing adapter
// tags and what ticking "Use DS9x9x" does to the access provider. The port
// search is the interface page's too (sensors/adaptersearch.h).

#include <QString>

struct PluginContext;
struct SensorTable;

// Gives every slot whose adapter tag is exactly "0" the tag and port of the
// first slot (in slot order) of the same 1-Wire address (first 16
// characters of the key) tagged "97" or "USB...". Only memory changes.
void CompleteDSPortMap(SensorTable &sensors);

// Ticking "Use DS9x9x": renews the access provider (after a running bus
// poll ends). True when a provider exists afterwards.
bool RenewProviderForSetup(PluginContext &ctx);
