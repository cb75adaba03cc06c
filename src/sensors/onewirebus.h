#pragma once
// The 1-Wire bus cycle: the access library's provider, opening a port's
// adapter and the full poll of a port.
//
// One adapter object and one busy flag serve the whole process. With one
// port (Multiports false) the adapter stays open and exclusive between
// polls (Connected). With several ports every poll opens its port's adapter
// and releases it at its end; a poll that finds another port's poll holding
// the adapter (held while not Connected) skips and asks the fast timer to
// come back in 100 ms.

#include <QString>

struct PluginContext;

// Makes the provider of Config/onewire.ini when there is none. An existing
// provider is kept and only re-reads onewire.ini: ports whose mapping did
// not change keep their backends, so a simulated bus keeps its outputs and
// missions across settings loads. The adapter is released (unless a poll
// is running), so the next poll opens it on the map just read. Called where
// the settings load renews the provider. Problems in onewire.ini are logged.
void RenewOneWireProvider(PluginContext &ctx);

// True when the adapter of the port is open (or was open already). "<...>"
// opens the library's default adapter, "COM..." an adapter of AdapterType,
// anything else a USB adapter. A failure counts an adapter error of the port
// and drops the adapter.
bool SetAdapterPort(PluginContext &ctx, const QString &port);

// One full poll of the port: search, read every device, echo, replay the
// queued outputs, presence devices.
void GetDS9097Data(PluginContext &ctx, const QString &port);

// Shows every DS1990A button (key ending "01S") as present or absent from
// its SensorSeen flag: value 1/0, the "ON"/"OFF" string and status 2/3;
// nothing is written for a device that already shows the right state.
// Throws on host failures.
void SetPresenceDevices(PluginContext &ctx);

// Yields to the event loop until the running 1-Wire poll has finished
// (bStillPolling cleared by the poll or by the shutdown time limit). Called
// while a library call waits for its daemon, it returns at once: the poll
// is then below it on the stack and cannot finish before it returns.
void WaitWhileStillPolling(PluginContext &ctx);

// True while a library call waits for its daemon with the event loop
// running (a slow or frozen owserver): code the loop runs meanwhile (a
// timer tick, an output from a trigger, a settings load from a page) must
// not touch the bus or drop the adapter under the waiting call. The full
// poll and the fast poll skip as they do for a poll in progress, outputs
// queue themselves for the next poll, and a release of the adapter waits
// for the end of the poll.
bool OneWireCallWaiting(const PluginContext &ctx);
