/*
 * Answers directory, read and write requests on paths from a set of in-memory devices. Loading
 * clears the old set, parses INI text, adds one device per valid section, then sorts the set and
 * rebuilds the two lookup hashes. A read or write splits its path into folder and property, finds
 * the device by folder and hands it the current SimTime. m_devices owns the devices while the
 * hashes hold raw pointers into it, so they must change together.
 */
#include "simulatedbus.h"

#include "families.h"
#include "inifile.h"
#include "platform/errors.h"
#include "simdevice.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace onewire {

using sim::SimDevice;

// The initialisers rely on m_clock being declared before m_start, since the start time is taken by
// calling the clock just stored. An empty Clock falls back to the system's UTC time.
SimulatedBus::SimulatedBus(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      m_start(m_clock())
{
}

// Defined here because the header only forward-declares SimDevice, and destroying the unique_ptrs
// needs the complete type.
SimulatedBus::~SimulatedBus() = default;

QString SimulatedBus::describe() const
{
    return m_name.isEmpty() ? QStringLiteral("simulated bus")
                            : QStringLiteral("simulated bus %1").arg(m_name);
}

sim::SimTime SimulatedBus::now() const
{
    // The clock is read once so that both fields describe the same instant. The first is
    // fractional seconds since m_start, the second whole seconds since 1970: 1500 ms after the
    // start gives 1.5, and a start in the future gives a negative number.
    const QDateTime t = m_clock();
    return sim::SimTime{double(m_start.msecsTo(t)) / 1000.0, t.toSecsSinceEpoch()};
}

QStringList SimulatedBus::loadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::OneWireError(
            QStringLiteral("simulated bus file %1 cannot be read: %2").arg(path, file.errorString()));
    // Reached only once the file is open, so an unreadable file leaves the loaded bus and its name
    // as they were.
    const QStringList problems = loadText(QString::fromUtf8(file.readAll()));
    m_name = QFileInfo(path).fileName();
    return problems;
}

QStringList SimulatedBus::loadText(const QString &text)
{
    m_devices.clear();
    m_byFolder.clear();
    m_byAddress.clear();
    m_refuseExclusive = false;
    m_failSearches = 0;
    // Set before the sections are read, so that a Start entry in [Bus] can replace it.
    m_start = m_clock();
    const IniDocument doc = parseIni(text);
    QStringList problems = doc.errors;
    for (const IniSection &section : doc.sections) {
        if (section.name.compare(QLatin1String("Bus"), Qt::CaseInsensitive) == 0)
            problems += loadBusSection(section);
        else if (!section.name.isEmpty())
            problems += loadDeviceSection(section);
    }
    sortBySearchOrder();
    return problems;
}

QStringList SimulatedBus::loadBusSection(const IniSection &section)
{
    QStringList problems;
    for (const IniEntry &e : section.entries) {
        bool ok = true;
        // A Start that does not parse is reported and the load time stays in force.
        if (e.key.compare(QLatin1String("Start"), Qt::CaseInsensitive) == 0) {
            const QDateTime start = QDateTime::fromString(e.value, Qt::ISODate);
            ok = start.isValid();
            if (ok)
                m_start = start;
        } else if (e.key.compare(QLatin1String("RefuseExclusive"), Qt::CaseInsensitive) == 0) {
            ok = e.value == u"0" || e.value == u"1";
            m_refuseExclusive = e.value == u"1";
        } else if (e.key.compare(QLatin1String("FailSearch"), Qt::CaseInsensitive) == 0) {
            m_failSearches = e.value.toInt(&ok);
            ok = ok && m_failSearches >= 0;
        } else {
            ok = false;
        }
        // The key and value go into one two-argument arg() call, so a "%1" inside the key is not
        // taken for a placeholder.
        if (!ok)
            problems << QStringLiteral("line %1: [Bus] %2=%3 not understood").arg(e.line).arg(e.key, e.value);
    }
    return problems;
}

// Rejects a bad or repeated address before anything is stored. A bad entry, in contrast, is only
// reported: the device is still added with its remaining entries applied.
QStringList SimulatedBus::loadDeviceSection(const IniSection &section)
{
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{16}$"));
    if (!form.match(section.name).hasMatch())
        return {QStringLiteral("line %1: [%2] is neither [Bus] nor a 1-Wire address")
                    .arg(section.line).arg(section.name)};
    if (byAddress(section.name))
        return {QStringLiteral("line %1: device %2 listed twice, first kept").arg(section.line).arg(section.name)};
    QByteArray rom = QByteArray::fromHex(section.name.toLatin1());
    // The text has the family code last, but the ROM is kept with it first: "D50001D728000028"
    // becomes bytes 28 00 00 28 D7 01 00 D5.
    std::reverse(rom.begin(), rom.end());
    std::unique_ptr<SimDevice> device = sim::makeSimDevice(rom);
    QStringList problems;
    for (const IniEntry &e : section.entries) {
        QString error;
        if (!device->configure(e.key, e.value, &error))
            problems << QStringLiteral("line %1: %2").arg(e.line).arg(error);
    }
    // Indexing at once lets the duplicate check see this device when a later section repeats its
    // address. It has to precede the push_back, which moves the pointer out of device.
    m_byFolder.insert(device->folder(), device.get());
    m_byAddress.insert(device->address(), device.get());
    m_devices.push_back(std::move(device));
    return problems;
}

void SimulatedBus::sortBySearchOrder()
{
    // A search takes the 0 branch first at every bit where devices differ,
    // starting with bit 0 of the family code: ROMs ordered as if their bit
    // sequence were read least significant bit first.
    const auto key = [](const QByteArray &rom) {
        // Bit i of the ROM lands at bit 63 - i of the key, so the earliest searched bit weighs
        // most. Family 10 sets key bit 59 and family 28 sets bits 60 and 58, so 10 sorts before
        // 28.
        quint64 k = 0;
        for (int i = 0; i < 64; ++i) {
            if ((quint8(rom.at(i / 8)) >> (i % 8)) & 1)
                k |= quint64(1) << (63 - i);
        }
        return k;
    };
    std::stable_sort(m_devices.begin(), m_devices.end(),
                     [&](const auto &a, const auto &b) { return key(a->rom()) < key(b->rom()); });
    m_byFolder.clear();
    m_byAddress.clear();
    for (const auto &d : m_devices) {
        m_byFolder.insert(d->folder(), d.get());
        m_byAddress.insert(d->address(), d.get());
    }
}

SimDevice *SimulatedBus::byAddress(const QString &address) const
{
    return m_byAddress.value(address.toUpper());
}

SimDevice *SimulatedBus::byFolder(const QString &folder) const
{
    // An unknown or empty folder gives nullptr, the hash's default value; dir() relies on this to
    // tell the root from a device.
    return m_byFolder.value(folder.toUpper());
}

static SimDevice &required(SimDevice *d, const QString &address)
{
    if (!d)
        throw platform::OneWireError(QStringLiteral("simulated bus has no device %1").arg(address));
    return *d;
}

void SimulatedBus::setRefuseExclusive(bool refuse) { m_refuseExclusive = refuse; }
// Negative counts become 0 here, unlike in failReads, where a negative count has a meaning of its
// own.
void SimulatedBus::failSearches(int count) { m_failSearches = qMax(0, count); }
void SimulatedBus::failReads(const QString &address, int count) { required(byAddress(address), address).failReads = count; }
void SimulatedBus::setPresent(const QString &address, bool present) { required(byAddress(address), address).present = present; }

void SimulatedBus::addDevice(const QString &address)
{
    if (byAddress(address))
        throw platform::OneWireError(QStringLiteral("simulated bus already has device %1").arg(address));
    // With no entries in the section, the only possible problem is a rejected address, so a throw
    // below means that nothing was added.
    const QStringList problems = loadDeviceSection(IniSection{address, 0, {}});
    if (!problems.isEmpty())
        throw platform::OneWireError(problems.first());
    sortBySearchOrder();
}

void SimulatedBus::setProperty(const QString &address, const QString &key, const QString &value)
{
    QString error;
    if (!required(byAddress(address), address).configure(key, value, &error))
        throw platform::OneWireError(QStringLiteral("simulated bus %1: %2").arg(address, error));
}

QStringList SimulatedBus::addresses() const
{
    QStringList out;
    for (const auto &d : m_devices) {
        if (d->present)
            out << d->address();
    }
    return out;
}

std::pair<QString, QString> SimulatedBus::splitPath(const QString &path)
{
    QString p = path;
    if (p.startsWith(u"/uncached"))
        p = p.mid(9);
    while (p.startsWith(u'/'))
        p.remove(0, 1);
    while (p.endsWith(u'/'))
        p.chop(1);
    // Only the first slash splits, so a property may contain slashes itself: "21.X/mission/udate"
    // gives "21.X" and "mission/udate".
    const qsizetype slash = p.indexOf(u'/');
    if (slash < 0)
        return {p, QString()};
    return {p.left(slash), p.mid(slash + 1)};
}

QStringList SimulatedBus::dir(const QString &path)
{
    const auto [folder, rest] = splitPath(path);
    if (!rest.isEmpty() || (!folder.isEmpty() && folder != u"alarm" && !byFolder(folder)))
        throw platform::OneWireError(QStringLiteral("%1: no folder %2").arg(describe(), path));
    if (SimDevice *d = byFolder(folder))
        return d->properties();
    // Only the root and alarm listings get this far, so listing a device's properties never uses
    // up a planned failure.
    if (m_failSearches > 0) {
        --m_failSearches;
        throw platform::OneWireError(QStringLiteral("%1: the search failed").arg(describe()));
    }
    const sim::SimTime t = now();
    QStringList out;
    for (const auto &d : m_devices) {
        if (d->present && (folder.isEmpty() || d->alarming(t)))
            out << d->folder();
    }
    return out;
}

QString SimulatedBus::read(const QString &path)
{
    const auto [folder, property] = splitPath(path);
    return required(byFolder(folder), path).read(property, now());
}

void SimulatedBus::write(const QString &path, const QString &value)
{
    const auto [folder, property] = splitPath(path);
    required(byFolder(folder), path).write(property, value, now());
    // Logged after the device has taken the write, so one that throws leaves no entry.
    m_writeLog << QStringLiteral("%1/%2=%3").arg(folder, property, value);
}

} // namespace onewire
