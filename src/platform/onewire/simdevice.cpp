/*
 * Simulates 1-Wire devices that answer property reads with text. makeSimDevice() picks the class
 * from the family code in the first ROM byte; configure() then sets specs and faults. read()
 * answers identity itself, applies the presence and failure switches, and only then asks the
 * subclass through readProperty(). Measuring devices work out each reading from a spec, the time
 * passed in, and the limits and step in kMeasured, so no reading is stored.
 */
#include "simdevice.h"

#include "families.h"
#include "platform/errors.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace onewire::sim {

QString formatNumber(double value)
{
    // Rounding can give a negative zero: -0.01 in steps of 0.0625 becomes -0, which compares equal
    // to 0 and is caught here.
    if (value == 0)
        return QStringLiteral("0"); // never "-0"
    // Twelve digits hide the binary noise of a multiplied step, yet show the largest counter
    // value, with its ten digits, in full and without an exponent.
    return QString::number(value, 'g', 12);
}

double quantize(double value, double step)
{
    // For example 20.04 in steps of 0.0625 is 320.64 steps, rounded to 321, which reads 20.0625.
    return std::round(value / step) * step;
}

// The folder is the family byte, a dot and the six id bytes in ROM order; the ROM's last byte is
// left out.
SimDevice::SimDevice(const QByteArray &rom)
    : m_rom(rom),
      m_address(addressOfRom(rom)),
      m_folder(QString::fromLatin1(rom.left(1).toHex().toUpper() + '.' + rom.mid(1, 6).toHex().toUpper()))
{
}

bool SimDevice::configure(const QString &key, const QString &value, QString *error)
{
    if (key.compare(QLatin1String("Alarm"), Qt::CaseInsensitive) == 0) {
        if (!parseFlag(value, &m_alarm)) {
            *error = QStringLiteral("Alarm takes 0 or 1");
            return false;
        }
        return true;
    }
    if (key.compare(QLatin1String("Fail"), Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const int n = value.toInt(&ok);
        // toInt() fails on "always" and leaves n at 0, so ok has to be tested before n is used.
        if (value.compare(QLatin1String("always"), Qt::CaseInsensitive) == 0)
            failReads = -1;
        else if (ok && n >= 0)
            failReads = n;
        else {
            *error = QStringLiteral("Fail takes a count or \"always\"");
            return false;
        }
        return true;
    }
    *error = QStringLiteral("%1 has no property \"%2\"").arg(familyName(family()), key);
    return false;
}

QString SimDevice::read(const QString &property, const SimTime &now)
{
    // Identity is answered from the ROM and never fails, as on a real bus
    // where the search already has it; measurements are what fail.
    if (property == u"address")
        return QString::fromLatin1(m_rom.toHex().toUpper());
    if (property == u"r_address")
        return address();
    if (property == u"family")
        return QString::fromLatin1(m_rom.left(1).toHex().toUpper());
    if (property == u"type")
        return familyName(family());
    // Identity was answered above, so it can be read even from a device that is absent.
    if (!present)
        throw platform::OneWireError(QStringLiteral("simulated bus: %1 is not on the bus").arg(folder()));
    // A count of 2 makes two reads fail and the third succeed; a negative count is never
    // decremented and so never runs out. The count drops before the property is looked up, so
    // asking for an unknown one uses up a failure too.
    if (failReads != 0) {
        if (failReads > 0)
            --failReads;
        throw platform::OneWireError(
            QStringLiteral("simulated bus: %1/%2: the device did not answer").arg(folder(), property));
    }
    const std::optional<QString> text = readProperty(property, now);
    if (!text)
        throw platform::OneWireError(
            QStringLiteral("simulated bus: %1 has no property %2").arg(folder(), property));
    return *text;
}

void SimDevice::write(const QString &property, const QString &value, const SimTime &now)
{
    // Writes heed only presence; failReads neither stops them nor is counted down by them.
    if (!present)
        throw platform::OneWireError(QStringLiteral("simulated bus: %1 is not on the bus").arg(folder()));
    if (!writeProperty(property, value.trimmed(), now))
        throw platform::OneWireError(
            QStringLiteral("simulated bus: %1 has no writable property %2").arg(folder(), property));
}

QStringList SimDevice::properties() const
{
    return QStringList{QStringLiteral("address"), QStringLiteral("family"), QStringLiteral("r_address"),
                       QStringLiteral("type")}
           + ownProperties();
}

bool SimDevice::parseSpec(const QString &text, SimValue *out, QString *error)
{
    // On a bad spec *out stays untouched, so the caller keeps its earlier value.
    const std::optional<SimValue> v = SimValue::parse(text, error);
    if (v)
        *out = *v;
    return v.has_value();
}

bool SimDevice::parseFlag(const QString &text, bool *out)
{
    const QString t = text.trimmed();
    // Exactly "0" or "1" after trimming; on anything else *out is left as it was.
    if (t != u"0" && t != u"1")
        return false;
    *out = t == u"1";
    return true;
}

void SimDevice::badValue(const QString &property, const QString &value) const
{
    throw platform::OneWireError(QStringLiteral("simulated bus: %1/%2 cannot take \"%3\"")
                                     .arg(folder(), property, value.left(40)));
}

namespace {

// Measured properties of thermometers, counters and analog devices:
// default value, step of a reading and the chip's limits.
struct Measured
{
    int family;
    const char *property;
    double fallback;
    // A step of 1 also marks a counter, which reading() rounds down instead of to the nearest
    // step.
    double step;
    double min;
    double max;
};

constexpr double kCounterMax = 4294967295.0;

// One row per property, and a family's rows give the order in which its properties are listed. A
// new family added here gets a SimMeasuring without further code, as makeSimDevice() searches this
// table.
constexpr Measured kMeasured[] = {
    {0x10, "temperature", 20, 0.0625, -55, 125},
    {0x22, "temperature", 20, 0.0625, -55, 125},
    {0x28, "temperature", 20, 0.0625, -55, 125},
    {0x1D, "counter.A", 0, 1, 0, kCounterMax},
    {0x1D, "counter.B", 0, 1, 0, kCounterMax},
    {0x26, "temperature", 20, 0.03125, -55, 125},
    {0x26, "VDD", 5.0, 0.01, 0, 10.23},
    {0x26, "VAD", 2.5, 0.01, 0, 10.23},
    {0x26, "vis", 0, 0.0002441, -0.25, 0.25},
    {0x20, "volt.A", 0, 5.12 / 65536, 0, 5.12},
    {0x20, "volt.B", 0, 5.12 / 65536, 0, 5.12},
    {0x20, "volt.C", 0, 5.12 / 65536, 0, 5.12},
    {0x20, "volt.D", 0, 5.12 / 65536, 0, 5.12},
    {0x30, "vis", 0, 0.000015625, -0.064, 0.064},
    {0x30, "temperature", 20, 0.125, -40, 85},
};

class SimMeasuring final : public SimDevice
{
public:
    explicit SimMeasuring(const QByteArray &rom) : SimDevice(rom)
    {
        // Each slot points at its row in kMeasured and starts on the fallback, so a device without
        // any settings still gives readings.
        for (const Measured &m : kMeasured) {
            if (m.family == family())
                m_values.push_back({&m, SimValue::constant(m.fallback)});
        }
    }

    bool configure(const QString &key, const QString &value, QString *error) override
    {
        for (Slot &s : m_values) {
            // Property names must match in case here, while Alarm and Fail in the base class do
            // not.
            if (key == QLatin1String(s.measured->property))
                return parseSpec(value, &s.value, error);
        }
        return SimDevice::configure(key, value, error);
    }

protected:
    std::optional<QString> readProperty(const QString &property, const SimTime &now) override
    {
        // Exact names come first, at the row's own step; the code below handles only derived names
        // such as temperature9.
        if (const Measured *m = find(property))
            return formatNumber(reading(*m, m->step, now));
        // Lower resolutions of a thermometer, other ranges of the DS2450.
        if ((family() == 0x28 || family() == 0x22) && property.startsWith(u"temperature")) {
            // The digits after the eleven letters of "temperature". Text that is no number gives
            // 0, which the range test below turns away.
            const int bits = property.mid(11).toInt();
            const double step = std::ldexp(1.0, 8 - bits); // 9 bits: 0.5 ... 12 bits: 0.0625
            // At 20.3 degrees temperature9 reads 20.5 (41 steps of 0.5) and temperature12 reads
            // 20.3125 (325 steps of 0.0625).
            if (bits >= 9 && bits <= 12)
                return formatNumber(reading(*find(QStringLiteral("temperature")), step, now));
        }
        if (family() == 0x20)
            return readDS2450(property, now);
        return std::nullopt;
    }

    bool writeProperty(const QString &, const QString &, const SimTime &) override { return false; }

    QStringList ownProperties() const override
    {
        QStringList names;
        for (const Slot &s : m_values)
            names << QLatin1String(s.measured->property);
        return names;
    }

private:
    const Measured *find(const QString &property) const
    {
        // Returns the address of the table row itself, which valueOf() relies on to find the slot.
        for (const Measured &m : kMeasured) {
            if (m.family == family() && property == QLatin1String(m.property))
                return &m;
        }
        return nullptr;
    }

    double reading(const Measured &m, double step, const SimTime &now) const
    {
        // The step is passed apart from the row, because the lower resolutions share the row's
        // value and limits but not its step.
        const double v = std::clamp(valueOf(m).at(now.t), m.min, m.max);
        // A counter at 3.9 has counted 3; rounding to the nearest would show a count that is not
        // complete yet.
        return m.step == 1 ? std::floor(v) : quantize(v, step);
    }

    std::optional<QString> readDS2450(const QString &property, const SimTime &now) const
    {
        // Takes names like "8bit/volt2.A": first the optional prefix goes, then the range is told
        // by "volt." or "volt2.", and one channel letter must remain. Every form reads the value
        // set for volt.A to volt.D.
        QString rest = property;
        const bool eightBit = rest.startsWith(u"8bit/");
        if (eightBit)
            rest = rest.mid(5);
        const bool lowRange = rest.startsWith(u"volt2.");
        const QString channel = rest.section(u'.', 1);
        if (!(rest.startsWith(u"volt.") || lowRange) || channel.size() != 1)
            return std::nullopt;
        const Measured *m = find(QStringLiteral("volt.") + channel);
        if (!m)
            return std::nullopt;
        const double range = lowRange ? 2.56 : 5.12;
        // The limit follows the range asked for, not the row: an input of 3 V reads 3 as volt.A
        // but 2.56 as volt2.A.
        const double v = std::clamp(valueOf(*m).at(now.t), 0.0, range);
        // At 1.234 V the 8-bit step is 0.02 in the high range, which reads 1.24, and 0.01 in the
        // low range, which reads 1.23.
        return formatNumber(quantize(v, range / (eightBit ? 256 : 65536)));
    }

    // m: an entry of kMeasured for this family, each of which has its slot.
    const SimValue &valueOf(const Measured &m) const
    {
        // Compares addresses, not contents, so m must be a reference into kMeasured; a copy would
        // match no slot, and the end iterator would be dereferenced.
        return std::find_if(m_values.begin(), m_values.end(), [&m](const Slot &s) { return s.measured == &m; })->value;
    }

    // The family's measured properties (one to four) in the table's order: a
    // hash per device would cost kilobytes on a bus of a hundred.
    struct Slot
    {
        const Measured *measured;
        SimValue value;
    };
    std::vector<Slot> m_values;
};

// A device with identity only: read() answers address and type itself, and any other property ends
// in its "no property" error.
class SimPlain final : public SimDevice
{
public:
    using SimDevice::SimDevice;

protected:
    std::optional<QString> readProperty(const QString &, const SimTime &) override { return std::nullopt; }
    bool writeProperty(const QString &, const QString &, const SimTime &) override { return false; }
    QStringList ownProperties() const override { return {}; }
};

} // namespace

std::unique_ptr<SimDevice> makeSimDevice(const QByteArray &rom)
{
    // The ROM must not be empty. The cast keeps codes from 0x80 up positive where char is signed.
    switch (quint8(rom.at(0))) {
    // These codes must agree with kFamilies in simswitch.cpp, since makeSimSwitch() throws for a
    // code it does not list.
    case 0x05: case 0x12: case 0x29: case 0x3A:
        return makeSimSwitch(rom);
    case 0x21:
        return makeSimThermochron(rom);
    default:
        break;
    }
    for (const Measured &m : kMeasured) {
        if (m.family == quint8(rom.at(0)))
            return std::make_unique<SimMeasuring>(rom);
    }
    return std::make_unique<SimPlain>(rom);
}

} // namespace onewire::sim
