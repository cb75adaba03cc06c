#pragma once
// The setup window's 1-Wire pieces: the port search, the completion of
// missing adapter tags, and what ticking "Use DS9x9x" does to the access
// provider.

#include <QString>
#include <functional>
#include <optional>

struct PluginContext;
struct SensorTable;

// Gives every slot whose adapter tag is exactly "0" the tag and port of the
// first slot (in slot order) of the same 1-Wire address (first 16
// characters of the key) tagged "97" or "USB...". Only memory changes.
void CompleteDSPortMap(SensorTable &sensors);

// Does an adapter of this kind ("{DS9097U}", "{DS9490}") answer on the port?
using AdapterProbe = std::function<bool(const QString &adapterName, const QString &port)>;

// The port list of the search: the default port in angle brackets, then
// COM1..COM15 and USB1..USB15 where an adapter answers, the default port
// itself not probed again. No default port (no provider): empty.
QString PollPortList(const std::optional<QString> &defaultPort, const AdapterProbe &probe);

// The search on the running plug-in: waits for a running bus poll, releases
// the shared adapter, probes the ports Config/onewire.ini maps (each probe
// bounded by its backend's time-out), sets DSPort, writes the key at once
// and leaves the adapter released with Connected off. Returns the list.
QString Poll9x9x(PluginContext &ctx);

// Ticking "Use DS9x9x": renews the access provider (after a running bus
// poll ends). True when a provider exists afterwards.
bool RenewProviderForSetup(PluginContext &ctx);
