// Counters and analog devices: DS2423 (1D), DS2438 (26), DS2450 (20),
// DS2760 (30).
//
// DS2423: counter.A counts on memory page 14, counter.B on page 15.
// DS2438: A/D channel 0 is its supply input VDD, 1 the general input VAD,
//   2 the current-sense input vis; its inputs have fixed ranges. Humidity is
//   computed from VAD, VDD and the chip's temperature (humidity.h).
// DS2450: four inputs A..D. Range and resolution are chosen by the property
//   read: volt.X is 16 bits on 5.12 V, volt2.X on 2.56 V, and the same under
//   8bit/ at 8 bits. Nothing needs writing to the chip for that.
// DS2760: the current is the sense voltage vis across the chip's internal
//   25 mOhm resistor, the only one it can use here.

#include "humidity.h"
#include "pathcontainer.h"

#include <cmath>

namespace onewire::detail {

namespace {

// Key under which a channel's converted voltage sits in the settings of a DeviceState, "ad2" for
// channel 2. Conversions write it, getADVoltage reads it and the DS2450 setters drop it, so they
// must all build it here.
QString adKey(int channel) { return QStringLiteral("ad%1").arg(channel); }
// These two keys share one hash with the "ad", "range" and "bits" keys of the channels, so a new
// key must differ from all of them.
const QString kReading = QStringLiteral("reading");
const QString kHumidity = QStringLiteral("humidity");

class CounterPathContainer final : public PathContainer, public CounterContainer
{
public:
    using PathContainer::PathContainer;

    // Takes no DeviceState, so the count is not kept in one and a second call asks readNow again.
    qint64 readCounter(int page) override
    {
        QString property;
        if (page == 14)
            property = QStringLiteral("counter.A");
        else if (page == 15)
            property = QStringLiteral("counter.B");
        else
            badArgument(QStringLiteral("memory page %1 has no counter (only 14 and 15)").arg(page));
        bool ok = false;
        const QString text = readNow(property);
        const qint64 count = text.toLongLong(&ok);
        // toLongLong returns 0 for text it cannot parse, so without ok an empty or garbled reading
        // would pass for a real count of zero. The message quotes at most 40 characters of it.
        if (!ok || count < 0)
            badArgument(QStringLiteral("%1 is not a count: \"%2\"").arg(property, text.left(40)));
        return count;
    }
};

// Results are kept as settings of the DeviceState: a getter converts only when its key is absent
// and otherwise returns the stored number. To get a newer value from the same state, call the
// matching do...Convert first, which overwrites the key.
class DS2438Container final : public PathContainer,
                              public ADContainer,
                              public TemperatureContainer,
                              public HumidityContainer
{
public:
    // 1/32 degree is exact in binary, so the plain != in setTemperatureResolution is reliable for
    // a value taken from getTemperatureResolutions.
    static constexpr double Resolution = 0.03125;
    using PathContainer::PathContainer;

    void setADRange(int, double, DeviceState &) override { unsupported(QStringLiteral("choosing an A/D range")); }
    void setADResolution(int, double, DeviceState &) override { unsupported(QStringLiteral("choosing an A/D resolution")); }

    void doADConvert(int channel, DeviceState &state) override
    {
        const QString property = inputProperty(channel);
        state.setSetting(adKey(channel), parseNumber(property, readNow(property)));
    }

    double getADVoltage(int channel, DeviceState &state) override
    {
        if (!state.hasSetting(adKey(channel)))
            doADConvert(channel, state);
        return state.setting(adKey(channel));
    }

    bool hasSelectableTemperatureResolution() override { return false; }
    QList<double> getTemperatureResolutions() override { return {Resolution}; }

    void setTemperatureResolution(double resolution, DeviceState &) override
    {
        if (resolution != Resolution)
            badArgument(QStringLiteral("no temperature resolution of %1 degrees").arg(resolution));
    }

    void doTemperatureConvert(DeviceState &state) override
    {
        const QString property = QStringLiteral("temperature");
        state.setSetting(kReading, parseNumber(property, readNow(property)));
    }

    double getTemperature(DeviceState &state) override
    {
        if (!state.hasSetting(kReading))
            doTemperatureConvert(state);
        return state.setting(kReading);
    }

    // Converts all three inputs again, even those already stored, so that the formula never mixes
    // a new voltage with an old temperature. With VAD 2.5 V, VDD 5 V and 25 degrees: (0.5 - 0.16)
    // / 0.0062 = 54.84, divided by 1.0006 gives about 54.8 percent.
    void doHumidityConvert(DeviceState &state) override
    {
        doADConvert(1, state);
        doADConvert(0, state);
        doTemperatureConvert(state);
        // The getters find the keys just written and cause no second read. A supply of 0.5 V or
        // less throws here, before kHumidity is stored.
        const double rh = humidityFromVoltages(getADVoltage(1, state), getADVoltage(0, state),
                                               getTemperature(state));
        state.setSetting(kHumidity, rh);
    }

    double getHumidity(DeviceState &state) override
    {
        // Only doHumidityConvert renews a stored humidity; converting a single input leaves it as
        // it was.
        if (!state.hasSetting(kHumidity))
            doHumidityConvert(state);
        return state.setting(kHumidity);
    }

private:
    QString inputProperty(int channel) const
    {
        static const char *const names[] = {"VDD", "VAD", "vis"};
        // Must precede the lookup, because names has just three entries and an index outside 0 to
        // 2 would read past the array.
        if (channel < 0 || channel > 2)
            badArgument(QStringLiteral("has no A/D channel %1").arg(channel));
        return QString::fromLatin1(names[channel]);
    }
};

// The setters only record a choice per channel in the DeviceState; doADConvert turns the recorded
// choices into the property name it reads.
class DS2450Container final : public PathContainer, public ADContainer
{
public:
    using PathContainer::PathContainer;

    void setADRange(int channel, double range, DeviceState &state) override
    {
        checkChannel(channel);
        // The tolerance of 0.01 V absorbs rounding in the caller's number: 5.115 is accepted,
        // while 2.5 is 0.06 away from 2.56 and is refused.
        if (std::abs(range - 5.12) > 0.01 && std::abs(range - 2.56) > 0.01)
            badArgument(QStringLiteral("has no A/D range of %1 V (2.56 or 5.12)").arg(range));
        state.setSetting(QStringLiteral("range%1").arg(channel), range);
        // The stored voltage was read with the earlier range. Dropping it makes the next
        // getADVoltage convert again; without this the new choice would have no effect until an
        // explicit doADConvert.
        state.forget(adKey(channel));
    }

    void setADResolution(int channel, double resolution, DeviceState &state) override
    {
        checkChannel(channel);
        if (resolution != 8 && resolution != 16)
            badArgument(QStringLiteral("has no A/D resolution of %1 bits (8 or 16)").arg(resolution));
        state.setSetting(QStringLiteral("bits%1").arg(channel), resolution);
        state.forget(adKey(channel));
    }

    void doADConvert(int channel, DeviceState &state) override
    {
        checkChannel(channel);
        // A channel whose setters were never called gets 5.12 V and 16 bits from the fallbacks.
        // Comparing with 4 separates the two accepted ranges even when the stored number is
        // slightly off.
        const bool lowRange = state.setting(QStringLiteral("range%1").arg(channel), 5.12) < 4;
        const bool eightBit = state.setting(QStringLiteral("bits%1").arg(channel), 16) == 8;
        // Channel 2 with range 2.56 and 8 bits gives "8bit/volt2.C"; with nothing chosen it gives
        // "volt.C".
        const QString property = QStringLiteral("%1%2.%3")
                                     .arg(eightBit ? QStringLiteral("8bit/") : QString(),
                                          lowRange ? QStringLiteral("volt2") : QStringLiteral("volt"),
                                          QChar(u'A' + channel));
        state.setSetting(adKey(channel), parseNumber(property, readNow(property)));
    }

    double getADVoltage(int channel, DeviceState &state) override
    {
        checkChannel(channel);
        if (!state.hasSetting(adKey(channel)))
            doADConvert(channel, state);
        return state.setting(adKey(channel));
    }

private:
    // Each public method that takes a channel calls this first, so a bad number neither leaves a
    // key in the state nor yields an input letter beyond D.
    void checkChannel(int channel) const
    {
        if (channel < 0 || channel > 3)
            badArgument(QStringLiteral("has no A/D channel %1").arg(channel));
    }
};

class DS2760Container final : public PathContainer, public CurrentContainer
{
public:
    static constexpr double InternalSenseOhms = 0.025;
    using PathContainer::PathContainer;

    // There is nothing to select, since getCurrent divides by InternalSenseOhms whether or not
    // this was called.
    void setResistorInternal() override {}

    double getCurrent(DeviceState &state) override
    {
        // Volts over ohms gives amperes, and the sign of vis carries through: 0.005 V / 0.025 Ohm
        // = 0.2 A.
        return number(QStringLiteral("vis"), state) / InternalSenseOhms;
    }
};

} // namespace

// The container classes are local to this file, so other code can build them only through these
// four functions. Their signature must match FamilyInfo::make, because the family table stores
// their addresses. Each passes on a pointer to family, not a copy, so give it a long-lived entry
// such as one from that table.
std::unique_ptr<OneWireContainer> makeCounter(const BusHandle &bus, const QString &address,
                                              const FamilyInfo &family)
{
    return std::make_unique<CounterPathContainer>(bus, address, &family);
}

std::unique_ptr<OneWireContainer> makeDS2438(const BusHandle &bus, const QString &address,
                                             const FamilyInfo &family)
{
    return std::make_unique<DS2438Container>(bus, address, &family);
}

std::unique_ptr<OneWireContainer> makeDS2450(const BusHandle &bus, const QString &address,
                                             const FamilyInfo &family)
{
    return std::make_unique<DS2450Container>(bus, address, &family);
}

std::unique_ptr<OneWireContainer> makeDS2760(const BusHandle &bus, const QString &address,
                                             const FamilyInfo &family)
{
    return std::make_unique<DS2760Container>(bus, address, &family);
}

} // namespace onewire::detail
