// Digital thermometers: DS18B20 (28), DS1822 (22), DS1920 (10).
//
// The DS18B20 and DS1822 convert at 9 to 12 bits; owserver names a reading
// at each resolution temperature9 ... temperature12, and an uncached read
// makes the chip convert at that resolution. The DS1920 has one reading,
// "temperature", at owserver's extended resolution; its NORMAL resolution is
// that reading rounded to the chip's native half degree. A reading of 85
// degrees is the chips' power-on value; it is passed on as read, since the
// readers have their own rule for it.

#include "pathcontainer.h"

#include <cmath>
#include <span>

namespace onewire::detail {

namespace {

struct ResolutionProperty
{
    double resolution;
    const char *property;
};

constexpr ResolutionProperty kSelectable[] = {
    {TemperatureContainer::RESOLUTION_9_BIT, "temperature9"},
    {TemperatureContainer::RESOLUTION_10_BIT, "temperature10"},
    {TemperatureContainer::RESOLUTION_11_BIT, "temperature11"},
    {TemperatureContainer::RESOLUTION_12_BIT, "temperature12"},
};

constexpr ResolutionProperty kDS1920[] = {
    {TemperatureContainer::RESOLUTION_NORMAL, "temperature"},
    {TemperatureContainer::RESOLUTION_MAXIMUM, "temperature"},
};

const QString kResolution = QStringLiteral("resolution");
const QString kReading = QStringLiteral("reading");

class ThermometerContainer final : public PathContainer, public TemperatureContainer
{
public:
    using PathContainer::PathContainer;

    bool hasSelectableTemperatureResolution() override { return true; }

    QList<double> getTemperatureResolutions() override
    {
        QList<double> list;
        for (const ResolutionProperty &r : table())
            list << r.resolution;
        return list;
    }

    void setTemperatureResolution(double resolution, DeviceState &state) override
    {
        if (!find(resolution))
            badArgument(QStringLiteral("no temperature resolution of %1 degrees").arg(resolution));
        state.setSetting(kResolution, resolution);
        state.forget(kReading);
    }

    void doTemperatureConvert(DeviceState &state) override
    {
        const double resolution = state.setting(kResolution, RESOLUTION_MAXIMUM);
        const QString property = QString::fromLatin1(find(resolution)->property);
        double t = parseNumber(property, readNow(property));
        if (isDS1920() && resolution == RESOLUTION_NORMAL)
            t = std::round(t / RESOLUTION_NORMAL) * RESOLUTION_NORMAL;
        state.setSetting(kReading, t);
    }

    double getTemperature(DeviceState &state) override
    {
        if (!state.hasSetting(kReading))
            doTemperatureConvert(state);
        return state.setting(kReading);
    }

private:
    bool isDS1920() const { return m_family->code == 0x10; }

    std::span<const ResolutionProperty> table() const
    {
        if (isDS1920())
            return kDS1920;
        return kSelectable;
    }

    const ResolutionProperty *find(double resolution) const
    {
        for (const ResolutionProperty &r : table()) {
            if (r.resolution == resolution)
                return &r;
        }
        return nullptr;
    }
};

} // namespace

std::unique_ptr<OneWireContainer> makeThermometer(const BusHandle &bus, const QString &address,
                                                  const FamilyInfo &family)
{
    return std::make_unique<ThermometerContainer>(bus, address, &family);
}

} // namespace onewire::detail
