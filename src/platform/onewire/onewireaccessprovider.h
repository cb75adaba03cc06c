#pragma once
// The entry point of the 1-Wire access library: adapters by name and port.
//
//   getAdapter("{DS9097U}", "COM1")  a serial adapter's port
//   getAdapter("{DS9490}", "USB1")   a USB adapter's port
//   getDefaultAdapter()              the port GetProperty("onewire.port.default") names
//   GetProperty("onewire.port.default")     first port of onewire.ini, else "COM1"
//   GetProperty("onewire.adapter.default")  "{DS9490}" for a USB port, else "{DS9097U}"
//
// Which backend serves a port is decided by Config/onewire.ini (portmap.h),
// read when the provider is made.
// getAdapter fails (platform::OneWireError) when the adapter name is not
// one we know or the port's backend does not answer. Each port's backend is
// made once and kept for the provider's life, so a simulated bus keeps its
// outputs and missions from one poll to the next. Adapters and containers
// share the backend and the lock, so they stay usable whatever order the
// plug-in releases them in.

#include "dsportadapter.h"
#include "pathbackend.h"
#include "portmap.h"

#include <QHash>
#include <QSet>

#include <memory>

namespace onewire {

namespace detail { struct ExclusiveLock; }

class OneWireAccessProvider
{
public:
    virtual ~OneWireAccessProvider() = default;
    virtual std::unique_ptr<DSPortAdapter> getDefaultAdapter() = 0;
    virtual std::unique_ptr<DSPortAdapter> getAdapter(const QString &adapterName,
                                                      const QString &portName) = 0;
    virtual QString GetProperty(const QString &name) = 0;
};

class AccessProvider final : public OneWireAccessProvider
{
public:
    // configDir holds onewire.ini and the simulated bus files; clock drives
    // simulated values (default: the system clock).
    explicit AccessProvider(const QString &configDir, Clock clock = {});
    ~AccessProvider() override;

    std::unique_ptr<DSPortAdapter> getDefaultAdapter() override;
    std::unique_ptr<DSPortAdapter> getAdapter(const QString &adapterName,
                                              const QString &portName) override;
    QString GetProperty(const QString &name) override;

    // Problems found in onewire.ini and in simulated bus files, for the log.
    QStringList configErrors() const { return m_errors; }
    // What serves a port: "owserver 127.0.0.1:4304", "simulated bus demo-bus.ini".
    QString describePort(const QString &portName) const;
    // Puts a backend of the caller's on a port (tests, demos), replacing the
    // mapped one.
    void setBackend(const QString &portName, std::shared_ptr<PathBackend> backend);
    // Where backends report that they stopped answering or answer again;
    // applies to the backends made from now on and to those already made.
    void setStateNotifier(PathBackend::StateNotifier notifier);
    // How backends wait for a slow peer (CallWait); applies like the
    // notifier, to the backends made from now on and to those already made.
    void setCallWait(CallWaitFactory factory);
    // Reads onewire.ini again. A port whose mapping did not change keeps
    // its backend (a simulated bus its outputs, missions and controls), as
    // does a port given by setBackend; the others are made anew when next
    // opened.
    void reloadPortMap();

private:
    std::shared_ptr<PathBackend> backendFor(const QString &port);

    QString m_configDir;
    Clock m_clock;
    PortMap m_map;
    QStringList m_errors;
    QHash<QString, std::shared_ptr<PathBackend>> m_backends;
    QSet<QString> m_givenPorts; // by setBackend
    std::shared_ptr<detail::ExclusiveLock> m_lock;
    PathBackend::StateNotifier m_notify;
    CallWaitFactory m_callWait;
};

// The one place a port's target becomes a backend. Problems with a simulated
// bus file are appended to *problems.
std::shared_ptr<PathBackend> makeBackend(const PortTarget &target, const Clock &clock,
                                         QStringList *problems);

} // namespace onewire
