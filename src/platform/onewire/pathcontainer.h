#pragma once
// Internal: the containers' common ground. Each container reaches its
// device through the port's path backend, and only while no other adapter
// object holds the bus exclusively.

#include "containers.h"
#include "families.h"
#include "pathbackend.h"

#include <memory>

namespace onewire::detail {

// The one exclusive-use lock of a provider, shared by all its adapters.
struct ExclusiveLock
{
    quint64 holder = 0; // adapter id, 0 = free
    quint64 nextId = 1;
};

struct BusHandle
{
    std::shared_ptr<PathBackend> backend;
    std::shared_ptr<ExclusiveLock> lock;
    quint64 owner = 0;

    // Throws when another adapter object holds the bus exclusively.
    void checkAccess() const;
};

class PathContainer : public OneWireContainer
{
public:
    PathContainer(const BusHandle &bus, const QString &address, const FamilyInfo *family);

    QString getName() const override;
    QString getAddressAsString() const override { return m_address; }
    DeviceState readDevice() override;
    void writeDevice(DeviceState &state) override;

protected:
    QString path(const QString &property) const;
    QString readNow(const QString &property);
    void writeNow(const QString &property, const QString &value);
    // Read once per state, then served from it.
    QString cached(const QString &property, DeviceState &state);
    double number(const QString &property, DeviceState &state);
    double parseNumber(const QString &property, const QString &text) const;
    [[noreturn]] void unsupported(const QString &what) const;
    [[noreturn]] void badArgument(const QString &what) const;

    BusHandle m_bus;
    QString m_address;
    QString m_folder;
    const FamilyInfo *m_family;
};

// Factories named in the family table, one per source file of families.
std::unique_ptr<OneWireContainer> makePlain(const BusHandle &, const QString &, const FamilyInfo &);
std::unique_ptr<OneWireContainer> makeThermometer(const BusHandle &, const QString &, const FamilyInfo &);
std::unique_ptr<OneWireContainer> makeSwitch(const BusHandle &, const QString &, const FamilyInfo &);
std::unique_ptr<OneWireContainer> makeCounter(const BusHandle &, const QString &, const FamilyInfo &);
std::unique_ptr<OneWireContainer> makeDS2438(const BusHandle &, const QString &, const FamilyInfo &);
std::unique_ptr<OneWireContainer> makeDS2450(const BusHandle &, const QString &, const FamilyInfo &);
std::unique_ptr<OneWireContainer> makeDS2760(const BusHandle &, const QString &, const FamilyInfo &);
std::unique_ptr<OneWireContainer> makeThermochron(const BusHandle &, const QString &, const FamilyInfo &);

// The container of any address: its family's, or a plain one.
std::unique_ptr<OneWireContainer> makeContainer(const BusHandle &bus, const QString &address);

} // namespace onewire::detail
