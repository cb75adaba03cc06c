/*
 * Turns an adapter name and a port name into a 1-Wire adapter bound to a path backend. The port
 * map from the configuration folder gives a port its target; the first adapter asked for on a port
 * builds the backend, and later ones share it through m_backends. Adapters on different ports
 * still share one lock object. The state notifier and the call wait may be set before or after
 * backends exist, as both are stored for later ones and passed to present ones.
 */
#include "onewireaccessprovider.h"

#include "owserverbackend.h"
#include "pathadapter.h"
#include "simulatedbus.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcOneWire, "vorlanta.onewire")

namespace onewire {

namespace {

// Adapter names as the plug-in passes them; the port decides the backend,
// the name only has to be one the original adapters had.
constexpr const char *kAdapterNames[] = {"{DS9097U}", "{DS9097}", "{DS9490}"};

// Case and outer blanks are ignored and the table's spelling is returned, so " {ds9490} " gives
// "{DS9490}".
QString normalisedAdapter(const QString &name)
{
    for (const char *known : kAdapterNames) {
        if (name.trimmed().compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return QLatin1String(known);
    }
    throw platform::OneWireError(QStringLiteral("no 1-Wire adapter type \"%1\" (known: {DS9097U}, "
                                                "{DS9097}, {DS9490})").arg(name.left(40)));
}

QString normalisedPort(const QString &name)
{
    // One to 16 letters or digits, a letter first. Upper-casing comes before the match, so "com1"
    // passes as "COM1", while "/dev/ttyS0" is refused.
    static const QRegularExpression form(QStringLiteral("^[A-Z][A-Z0-9]{0,15}$"));
    const QString port = name.trimmed().toUpper();
    if (!form.match(port).hasMatch())
        throw platform::OneWireError(QStringLiteral("\"%1\" is not a 1-Wire port name").arg(name.left(40)));
    return port;
}

} // namespace

// Backends are chosen here and nowhere else. owserver is the real bus: it
// owns the serial or USB bus master and arbitrates between its clients. The
// simulated bus stands in for it where no hardware is (tests, the demo) and
// answers the same paths, so nothing above this function knows which it has.
std::shared_ptr<PathBackend> makeBackend(const PortTarget &target, const Clock &clock,
                                         QStringList *problems)
{
    if (target.kind == PortTarget::Kind::Simulated) {
        auto bus = std::make_shared<SimulatedBus>(clock);
        // Problems in the file do not stop the bus from being used: they are added to problems,
        // which must not be null here, and the bus is returned all the same.
        const QStringList found = bus->loadFile(target.simFile);
        for (const QString &p : found)
            *problems << QStringLiteral("%1 %2").arg(bus->describe(), p);
        return bus;
    }
    return std::make_shared<OwserverBackend>(target.host, target.port);
}

AccessProvider::AccessProvider(const QString &configDir, Clock clock)
    : m_configDir(configDir),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      m_map(loadPortMap(configDir)),
      m_errors(m_map.errors),
      m_lock(std::make_shared<detail::ExclusiveLock>())
{
    for (const QString &e : std::as_const(m_errors))
        qCWarning(lcOneWire).noquote() << e;
}

AccessProvider::~AccessProvider() = default;

// The default port is the first in the map's order that has an entry in ports, or COM1 when none
// has. The default adapter follows from that port: USB1 gives {DS9490}, COM2 gives {DS9097U}.
QString AccessProvider::GetProperty(const QString &name)
{
    const QString key = name.trimmed().toLower();
    QString port = QStringLiteral("COM1");
    for (const QString &p : std::as_const(m_map.order)) {
        if (m_map.ports.contains(p)) {
            port = p;
            break;
        }
    }
    if (key == u"onewire.port.default")
        return port;
    if (key == u"onewire.adapter.default")
        return port.startsWith(u"USB") ? QStringLiteral("{DS9490}") : QStringLiteral("{DS9097U}");
    throw platform::OneWireError(QStringLiteral("no 1-Wire library property \"%1\"").arg(name.left(60)));
}

std::unique_ptr<DSPortAdapter> AccessProvider::getDefaultAdapter()
{
    return getAdapter(GetProperty(QStringLiteral("onewire.adapter.default")),
                      GetProperty(QStringLiteral("onewire.port.default")));
}

std::unique_ptr<DSPortAdapter> AccessProvider::getAdapter(const QString &adapterName,
                                                          const QString &portName)
{
    const QString adapter = normalisedAdapter(adapterName);
    const QString port = normalisedPort(portName);
    std::shared_ptr<PathBackend> backend = backendFor(port);
    // Opened on every call, also for a backend already in use by other adapters. If this throws,
    // no id is used up, but the backend stays in m_backends for the next attempt.
    backend->open();
    detail::BusHandle bus{backend, m_lock, m_lock->nextId++};
    return std::make_unique<detail::PathAdapter>(std::move(bus), adapter, port);
}

// Expects a port already normalised, since the name is the key as it stands.
std::shared_ptr<PathBackend> AccessProvider::backendFor(const QString &port)
{
    if (const auto it = m_backends.constFind(port); it != m_backends.constEnd())
        return it.value();
    QStringList problems;
    std::shared_ptr<PathBackend> backend = makeBackend(m_map.target(port), m_clock, &problems);
    for (const QString &p : std::as_const(problems))
        qCWarning(lcOneWire).noquote() << p;
    m_errors += problems;
    // The hooks go in before the backend is returned, and so before getAdapter opens it.
    if (m_notify)
        backend->setStateNotifier(m_notify);
    if (m_callWait)
        backend->setCallWait(m_callWait);
    m_backends.insert(port, backend);
    return backend;
}

void AccessProvider::setStateNotifier(PathBackend::StateNotifier notifier)
{
    m_notify = std::move(notifier);
    for (const auto &backend : std::as_const(m_backends))
        backend->setStateNotifier(m_notify);
}

void AccessProvider::setCallWait(CallWaitFactory factory)
{
    m_callWait = std::move(factory);
    for (const auto &backend : std::as_const(m_backends))
        backend->setCallWait(m_callWait);
}

// Creates no backend and refuses no name: a port without an entry gets the description of a
// default PortTarget. A live backend is asked first, so one set by setBackend hides an unusable
// map entry.
QString AccessProvider::describePort(const QString &portName) const
{
    const QString port = portName.trimmed().toUpper();
    if (const auto it = m_backends.constFind(port); it != m_backends.constEnd())
        return it.value()->describe();
    if (const auto it = m_map.brokenPorts.constFind(port); it != m_map.brokenPorts.constEnd())
        return QStringLiteral("unusable entry: %1").arg(it.value());
    return m_map.ports.value(port, PortTarget{}).describe();
}

void AccessProvider::setBackend(const QString &portName, std::shared_ptr<PathBackend> backend)
{
    const QString port = normalisedPort(portName);
    if (m_notify)
        backend->setStateNotifier(m_notify);
    if (m_callWait)
        backend->setCallWait(m_callWait);
    m_backends.insert(port, std::move(backend));
    // Marks the port so that reloadPortMap keeps this backend whatever the new map says.
    m_givenPorts.insert(port);
}

void AccessProvider::reloadPortMap()
{
    PortMap fresh = loadPortMap(m_configDir);
    for (auto it = m_backends.begin(); it != m_backends.end();) {
        const QString &port = it.key();
        // A port missing from both maps counts as unchanged, as both lookups give a default
        // target. The contains test tells an added or removed entry from one that merely equals
        // that default.
        const bool same = m_map.ports.contains(port) == fresh.ports.contains(port)
                          && !fresh.brokenPorts.contains(port)
                          && m_map.ports.value(port) == fresh.ports.value(port);
        if (same || m_givenPorts.contains(port))
            ++it;
        else
            it = m_backends.erase(it);
    }
    // Replaced only after the loop, which needs the old map to compare with. The error list starts
    // afresh, so problems found earlier while loading a simulated bus are gone from it, even if
    // that bus was kept.
    m_map = std::move(fresh);
    m_errors = m_map.errors;
    for (const QString &e : std::as_const(m_errors))
        qCWarning(lcOneWire).noquote() << e;
}

} // namespace onewire
