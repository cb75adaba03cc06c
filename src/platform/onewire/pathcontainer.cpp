/*
 * Turns property names of one 1-Wire device into reads and writes on the bus's path backend, and
 * picks the container class for an address. A read goes from number() through cached() to
 * readNow(), so the backend is asked only when the DeviceState lacks the property. Backend and
 * lock are shared through the BusHandle, and both readNow() and writeNow() check the lock before
 * they touch the backend.
 */
#include "pathcontainer.h"

namespace onewire::detail {

void BusHandle::checkAccess() const
{
    // Only looks at the lock and never takes it. With holder 3, owner 3 passes and owner 5 throws;
    // holder 0 lets everyone in.
    if (lock->holder != 0 && lock->holder != owner)
        throw platform::OneWireError(
            QStringLiteral("the 1-Wire bus is in exclusive use by another adapter"));
}

// The FamilyInfo is kept as a bare pointer, so it must outlive the container; null marks an
// unknown family.
PathContainer::PathContainer(const BusHandle &bus, const QString &address, const FamilyInfo *family)
    : m_bus(bus), m_address(address.toUpper()), m_folder(folderOfAddress(address)), m_family(family)
{
}

QString PathContainer::getName() const
{
    return m_family ? QString::fromLatin1(m_family->name) : QStringLiteral("Unknown");
}

DeviceState PathContainer::readDevice()
{
    // The state fills itself as properties are asked for: a reader that needs
    // one channel does not pay for a whole device's worth of bus traffic.
    m_bus.checkAccess();
    return DeviceState{};
}

void PathContainer::writeDevice(DeviceState &state)
{
    m_bus.checkAccess();
    const auto writes = state.takeWrites();
    for (const auto &[property, value] : writes) {
        writeNow(property, value);
        // The state takes over the written text, so a later cached() returns it without a bus
        // read. A write that throws ends the loop before this line.
        state.setValue(property, value);
    }
}

QString PathContainer::path(const QString &property) const
{
    // The /uncached branch makes owserver ask the device instead of answering from its own cache.
    return QStringLiteral("/uncached/%1/%2").arg(m_folder, property);
}

QString PathContainer::readNow(const QString &property)
{
    m_bus.checkAccess();
    return m_bus.backend->read(path(property));
}

void PathContainer::writeNow(const QString &property, const QString &value)
{
    m_bus.checkAccess();
    m_bus.backend->write(path(property), value);
}

QString PathContainer::cached(const QString &property, DeviceState &state)
{
    if (!state.hasValue(property))
        state.setValue(property, readNow(property));
    return state.value(property);
}

double PathContainer::parseNumber(const QString &property, const QString &text) const
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok)
        throw platform::OneWireError(QStringLiteral("%1 %2: %3 is not a number: \"%4\"")
                                         .arg(getName(), m_address, property, text.left(40)));
    return v;
}

double PathContainer::number(const QString &property, DeviceState &state)
{
    return parseNumber(property, cached(property, state));
}

void PathContainer::unsupported(const QString &what) const
{
    throw UnsupportedError(QStringLiteral("%1 %2: %3 is not supported").arg(getName(), m_address, what));
}

void PathContainer::badArgument(const QString &what) const
{
    throw platform::OneWireError(QStringLiteral("%1 %2: %3").arg(getName(), m_address, what));
}

std::unique_ptr<OneWireContainer> makePlain(const BusHandle &bus, const QString &address,
                                            const FamilyInfo &family)
{
    return std::make_unique<PathContainer>(bus, address, &family);
}

std::unique_ptr<OneWireContainer> makeContainer(const BusHandle &bus, const QString &address)
{
    // An address of no known family still gets a container, one that can report its address and
    // the name "Unknown".
    const FamilyInfo *family = findFamily(familyOfAddress(address));
    if (!family)
        return std::make_unique<PathContainer>(bus, address, nullptr);
    return family->make(bus, address, *family);
}

} // namespace onewire::detail
