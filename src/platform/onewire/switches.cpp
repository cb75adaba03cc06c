// Addressable switches: DS2405 (05), DS2406 (12), DS2413 (3A), DS2408 (29).
//
// owserver's properties per channel: PIO is the output transistor (1 =
// conducting, pulling the pin low), sensed the voltage on the pin (1 =
// high), latch the activity latch (1 = the pin changed since it was last
// cleared; writing it clears every latch of the chip). The SwitchContainer
// members map one to one: getLatchState = PIO, getLevel = sensed,
// getSensedActivity = latch. The DS2405 and DS2413 have no activity latch;
// asking for it fails rather than answering from another property. The
// DS2408 is read a byte at a time (bit n = channel n) and written per
// channel, so a write never disturbs a channel it was not meant for.

#include "pathcontainer.h"

namespace onewire::detail {

namespace {

struct SwitchFamily
{
    int code;
    int channels;
    bool hasActivity;
    bool byteWise;
};

constexpr SwitchFamily kSwitchFamilies[] = {
    {0x05, 1, false, false},
    {0x12, 2, true, false},
    {0x3A, 2, false, false},
    {0x29, 8, true, true},
};

const QString kPio = QStringLiteral("PIO");
const QString kSensed = QStringLiteral("sensed");
const QString kLatch = QStringLiteral("latch");

class SwitchPathContainer final : public PathContainer, public SwitchContainer
{
public:
    SwitchPathContainer(const BusHandle &bus, const QString &address, const FamilyInfo *family,
                        const SwitchFamily &sw)
        : PathContainer(bus, address, family), m_sw(sw)
    {
    }

    int getNumberChannels(DeviceState &) override { return m_sw.channels; }

    bool getLevel(int channel, DeviceState &state) override { return bit(kSensed, channel, state); }

    bool getLatchState(int channel, DeviceState &state) override { return bit(kPio, channel, state); }

    bool getSensedActivity(int channel, DeviceState &state) override
    {
        if (!m_sw.hasActivity)
            unsupported(QStringLiteral("activity sensing"));
        return bit(kLatch, channel, state);
    }

    void clearActivity() override
    {
        if (!m_sw.hasActivity)
            unsupported(QStringLiteral("activity sensing"));
        writeNow(QStringLiteral("latch.BYTE"), QStringLiteral("0"));
    }

    void SetLatchState(int channel, bool latch, bool, DeviceState &state) override
    {
        checkChannel(channel);
        const QString value = latch ? QStringLiteral("1") : QStringLiteral("0");
        if (m_sw.byteWise) {
            const QString byteProperty = kPio + QStringLiteral(".BYTE");
            if (state.hasValue(byteProperty)) {
                int byte = parseByte(byteProperty, state.value(byteProperty));
                byte = latch ? (byte | (1 << channel)) : (byte & ~(1 << channel));
                state.setValue(byteProperty, QString::number(byte));
            }
            state.queueWrite(kPio + u'.' + QString::number(channel), value);
            return;
        }
        const QString property = channelProperty(kPio, channel);
        state.setValue(property, value);
        state.queueWrite(property, value);
    }

private:
    void checkChannel(int channel) const
    {
        if (channel < 0 || channel >= m_sw.channels)
            badArgument(QStringLiteral("has no channel %1").arg(channel));
    }

    QString channelProperty(const QString &base, int channel) const
    {
        if (m_sw.channels == 1)
            return base;
        return base + u'.' + QChar(u'A' + channel);
    }

    int parseByte(const QString &property, const QString &text) const
    {
        bool ok = false;
        const int v = text.trimmed().toInt(&ok);
        if (!ok || v < 0 || v > 255)
            badArgument(QStringLiteral("%1 is not a byte: \"%2\"").arg(property, text.left(40)));
        return v;
    }

    bool bit(const QString &base, int channel, DeviceState &state)
    {
        checkChannel(channel);
        if (m_sw.byteWise) {
            const QString property = base + QStringLiteral(".BYTE");
            return (parseByte(property, cached(property, state)) >> channel) & 1;
        }
        const QString property = channelProperty(base, channel);
        const QString text = cached(property, state).trimmed();
        if (text != u"0" && text != u"1")
            badArgument(QStringLiteral("%1 is not 0 or 1: \"%2\"").arg(property, text.left(40)));
        return text == u"1";
    }

    SwitchFamily m_sw;
};

} // namespace

std::unique_ptr<OneWireContainer> makeSwitch(const BusHandle &bus, const QString &address,
                                             const FamilyInfo &family)
{
    for (const SwitchFamily &sw : kSwitchFamilies) {
        if (sw.code == family.code)
            return std::make_unique<SwitchPathContainer>(bus, address, &family, sw);
    }
    return makePlain(bus, address, family);
}

} // namespace onewire::detail
