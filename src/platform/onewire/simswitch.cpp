// Simulated switches: DS2405, DS2406, DS2413, DS2408.
//
// Each channel has an output transistor (PIO, 1 = conducting) and an input:
// the level the pin would have with the transistor off, a SimValue above or
// below 0.5. A conducting transistor pulls the pin low, so sensed reads 0
// while PIO is 1, as on the chip. The activity latch (DS2406, DS2408) is set
// by a change of the input or of PIO since it was last cleared; writing any
// latch property clears them all. A switch with a set latch is alarming.

#include "simdevice.h"

#include "platform/errors.h"

#include <QList>

namespace onewire::sim {

namespace {

// How channels are spelled in property names: no suffix at all, .A and .B, or .0 to .7.
enum class Naming { Single, Letters, Digits };

struct SimSwitchFamily
{
    int code;
    int channels;
    bool hasActivity;
    Naming naming;
};

constexpr SimSwitchFamily kFamilies[] = {
    {0x05, 1, false, Naming::Single},
    {0x12, 2, true, Naming::Letters},
    {0x3A, 2, false, Naming::Letters},
    {0x29, 8, true, Naming::Digits},
};

// Stand in for a channel number when a property covers the whole switch. They are negative so that
// "channel >= 0" means a single channel.
constexpr int kByte = -1;
constexpr int kAll = -2;

struct Channel
{
    bool pio = false;
    SimValue input = SimValue::constant(1); // pulled up when nothing drives it
    // Remembers a PIO change until the latch is cleared. Input changes need no such flag, as
    // activity() works them out from the spec.
    bool pioChanged = false;
};

// A switch of one to eight channels. Property names pass through split(), which yields a base name
// and a channel; reads then go through bit(), and writes through parsePio().
class SimSwitch final : public SimDevice
{
public:
    SimSwitch(const QByteArray &rom, const SimSwitchFamily &f)
        : SimDevice(rom), m_f(f), m_channels(f.channels)
    {
    }

    bool configure(const QString &key, const QString &value, QString *error) override
    {
        QString base;
        int ch = 0;
        // Latches cannot be configured and .ALL is not taken as a key; both go to the base class,
        // which knows only Alarm and Fail and reports the rest.
        if (!split(key, &base, &ch) || base == u"latch" || ch == kAll)
            return SimDevice::configure(key, value, error);
        if (ch == kByte) {
            bool ok = false;
            const int byte = value.toInt(&ok);
            // Two channels allow 0 to 3, eight allow 0 to 255.
            if (!ok || byte < 0 || byte >= (1 << m_f.channels)) {
                *error = QStringLiteral("%1 takes a number 0..%2").arg(key).arg((1 << m_f.channels) - 1);
                return false;
            }
            // Bit 0 is the first channel, so PIO.BYTE=2 on a two-channel switch turns A off and B
            // on.
            for (int i = 0; i < m_f.channels; ++i)
                apply(base, i, SimValue::constant((byte >> i) & 1));
            return true;
        }
        SimValue v;
        if (!parseSpec(value, &v, error))
            return false;
        apply(base, ch, v);
        return true;
    }

    bool alarming(const SimTime &now) const override
    {
        if (SimDevice::alarming(now))
            return true;
        // Families without a latch skip the loop, so only the Alarm flag can make them alarm.
        for (int i = 0; m_f.hasActivity && i < m_f.channels; ++i) {
            if (activity(i, now))
                return true;
        }
        return false;
    }

protected:
    std::optional<QString> readProperty(const QString &property, const SimTime &now) override
    {
        QString base;
        int ch = 0;
        if (!split(property, &base, &ch))
            return std::nullopt;
        // All channels are worked out at one instant, and the suffix then decides how they are
        // shown: with A=0 and B=1, .B gives "1", .BYTE gives "2" and .ALL gives "0,1".
        QList<int> bits;
        for (int i = 0; i < m_f.channels; ++i)
            bits << bit(base, i, now);
        if (ch >= 0)
            return QString::number(bits.at(ch));
        if (ch == kByte) {
            int byte = 0;
            for (int i = 0; i < bits.size(); ++i)
                byte |= bits.at(i) << i;
            return QString::number(byte);
        }
        QStringList parts;
        for (int b : bits)
            parts << QString::number(b);
        return parts.join(u',');
    }

    bool writeProperty(const QString &property, const QString &value, const SimTime &now) override
    {
        QString base;
        int ch = 0;
        // The sensed level is an input; returning false makes write() report that it is not
        // writable.
        if (!split(property, &base, &ch) || base == u"sensed")
            return false;
        if (base == u"latch") {
            // The value written does not matter. From this moment on only later input changes
            // count, and the PIO flags are dropped with them for all channels, whichever latch was
            // named.
            m_clearedAt = now.t;
            for (Channel &c : m_channels)
                c.pioChanged = false;
            return true;
        }
        // Parsed in full before any channel is touched, so a bad value throws and leaves the
        // switch as it was.
        const QList<int> values = parsePio(property, value, ch);
        for (int i = 0; i < m_f.channels; ++i) {
            if (ch >= 0 && i != ch)
                continue;
            // A single-channel write yields a list of one, whatever the channel's number: for
            // PIO.B the value is at index 0, not 1.
            const bool on = values.at(ch >= 0 ? 0 : i);
            // Writing the state a channel already has is no activity and sets no latch.
            if (m_channels[i].pio != on)
                m_channels[i].pioChanged = true;
            m_channels[i].pio = on;
        }
        return true;
    }

    QStringList ownProperties() const override
    {
        QStringList out;
        QStringList bases{QStringLiteral("PIO"), QStringLiteral("sensed")};
        if (m_f.hasActivity)
            bases << QStringLiteral("latch");
        for (const QString &b : bases) {
            for (int i = 0; i < m_f.channels; ++i)
                out << b + suffix(i);
            if (m_f.naming != Naming::Single)
                out << b + QStringLiteral(".BYTE") << b + QStringLiteral(".ALL");
        }
        return out;
    }

private:
    QString suffix(int channel) const
    {
        // The dot belongs to the suffix, so a name is simply base plus suffix, and split() can
        // compare against the same text.
        switch (m_f.naming) {
        case Naming::Single: return QString();
        case Naming::Letters: return QStringLiteral(".") + QChar(u'A' + channel);
        case Naming::Digits: return QStringLiteral(".%1").arg(channel);
        }
        return QString();
    }

    // "sensed.B" -> ("sensed", 1); ".BYTE" and ".ALL" as kByte and kAll.
    bool split(const QString &property, QString *base, int *channel) const
    {
        const qsizetype dot = property.indexOf(u'.');
        *base = dot < 0 ? property : property.left(dot);
        // "latch" is refused for a family without activity, so it is an unknown property there for
        // reading and writing alike.
        if (*base != u"PIO" && *base != u"sensed" && !(*base == u"latch" && m_f.hasActivity))
            return false;
        // Keeps the dot. Without one the rest is empty, which matches only the empty suffix of a
        // single-channel switch; plain "PIO" is therefore unknown on a switch with lettered
        // channels.
        const QString rest = dot < 0 ? QString() : property.mid(dot);
        if (m_f.naming != Naming::Single && (rest == u".BYTE" || rest == u".ALL")) {
            *channel = rest == u".BYTE" ? kByte : kAll;
            return true;
        }
        for (int i = 0; i < m_f.channels; ++i) {
            if (rest == suffix(i)) {
                *channel = i;
                return true;
            }
        }
        return false;
    }

    void apply(const QString &base, int channel, const SimValue &v)
    {
        // The transistor takes the spec's value at time 0 and afterwards moves only by writes,
        // while an input keeps the whole spec and follows the clock. pioChanged is not set, so a
        // configured start state is no activity.
        if (base == u"PIO")
            m_channels[channel].pio = v.at(0) >= 0.5;
        else
            m_channels[channel].input = v;
    }

    // Returns one value per channel for .BYTE and .ALL, and exactly one for a single channel;
    // anything else ends in badValue(), which throws.
    QList<int> parsePio(const QString &property, const QString &value, int channel) const
    {
        QList<int> out;
        bool ok = false;
        if (channel == kByte) {
            const int byte = value.toInt(&ok);
            if (!ok || byte < 0 || byte >= (1 << m_f.channels))
                badValue(property, value);
            for (int i = 0; i < m_f.channels; ++i)
                out << ((byte >> i) & 1);
            return out;
        }
        const QStringList parts = value.split(u',');
        for (const QString &p : parts) {
            bool on = false;
            if (!parseFlag(p, &on))
                badValue(property, value);
            out << int(on);
        }
        // On two channels PIO.ALL takes "1,0" but not "1", and PIO.A takes "1" but not "1,0".
        if (out.size() != (channel == kAll ? m_f.channels : 1))
            badValue(property, value);
        return out;
    }

    bool level(int channel, const SimTime &now) const
    {
        const Channel &c = m_channels.at(channel);
        // A conducting transistor wins over any input: with PIO at 1 the level is 0 even if the
        // input is at 1.
        return !c.pio && c.input.at(now.t) >= 0.5;
    }

    bool activity(int channel, const SimTime &now) const
    {
        const Channel &c = m_channels.at(channel);
        // Computed from the spec over the time since the last clearing, so an input change is
        // found even if nobody read the switch while it happened.
        return c.pioChanged || c.input.levelChangedBetween(m_clearedAt, now.t);
    }

    int bit(const QString &base, int channel, const SimTime &now) const
    {
        if (base == u"PIO")
            return m_channels.at(channel).pio;
        if (base == u"sensed")
            return level(channel, now);
        // split() lets through only three base names, so what remains here is "latch".
        return activity(channel, now);
    }

    // A copy of the table row, which fixes the channel count that m_channels is sized to.
    SimSwitchFamily m_f;
    QList<Channel> m_channels;
    // Bus time in seconds. It starts at 0, so input changes since the start of the bus count until
    // the first clearing.
    double m_clearedAt = 0;
};

} // namespace

std::unique_ptr<SimDevice> makeSimSwitch(const QByteArray &rom)
{
    // Reached through makeSimDevice() with a listed code; a direct call with any other family
    // throws, naming the code as two hex digits.
    for (const SimSwitchFamily &f : kFamilies) {
        if (f.code == quint8(rom.at(0)))
            return std::make_unique<SimSwitch>(rom, f);
    }
    throw platform::OneWireError(QStringLiteral("simulated bus: family %1 is no switch")
                                     .arg(quint8(rom.at(0)), 2, 16, QChar(u'0')));
}

} // namespace onewire::sim
