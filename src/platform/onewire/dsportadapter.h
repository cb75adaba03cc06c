#pragma once
// A 1-Wire adapter on one port, as the plug-in's bus cycle, fast poll and
// outputs use it.
//
// Exclusive use: beginExclusive takes the provider's one bus lock for this
// adapter object and is true when it holds it (again) afterwards; it is
// false at once while another adapter object of the same provider holds it,
// or when the bus itself refuses (a simulated bus told to). One thread
// cannot wait for itself, so `blocking` never waits. While another adapter
// holds the lock, every bus call of this adapter and of its containers
// throws platform::OneWireError. endExclusive and destroying the adapter
// release it.
//
// Search: targetAllFamilies/targetFamily(code) choose the families,
// setSearchAllDevices/setSearchOnlyAlarmingDevices the kind of search;
// findFirstDevice searches the bus anew (Reset starts over), findNextDevice
// steps through what it found; getAddressAsString is the address of the
// current device, 16 hex digits with the family code last. Alarming devices
// are those the bus reports in alarm: owserver's alarm folder (the chips'
// own conditional search), on the simulated bus switches with an activity
// latch set and devices marked Alarm=1.

#include "containers.h"

#include <memory>

namespace onewire {

class DSPortAdapter
{
public:
    static constexpr int SPEED_REGULAR = 0;
    static constexpr int SPEED_FLEX = 1;
    static constexpr int SPEED_OVERDRIVE = 2;
    static constexpr int SPEED_HYPERDRIVE = 3;

    virtual ~DSPortAdapter() = default;

    virtual QString getAdapterName() const = 0; // "{DS9097U}"
    virtual QString getPortName() const = 0;    // "COM1"

    virtual bool beginExclusive(bool blocking) = 0;
    virtual void endExclusive() = 0;

    virtual void Reset() = 0;
    // The bus master picks its own timing; any of the four speeds is taken.
    virtual void setSpeed(int speed) = 0;
    virtual void targetAllFamilies() = 0;
    virtual void targetFamily(int familyCode) = 0;
    virtual void setSearchAllDevices() = 0;
    virtual void setSearchOnlyAlarmingDevices() = 0;
    virtual bool findFirstDevice() = 0;
    virtual bool findNextDevice() = 0;
    virtual QString getAddressAsString() = 0;

    virtual std::unique_ptr<OneWireContainer> getDeviceContainer(const QString &address) = 0;
};

} // namespace onewire
