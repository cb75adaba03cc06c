#pragma once
// An in-process 1-Wire bus for tests and the demo, behind the same path
// interface as owserver, so the whole library runs on it unchanged.
//
// A bus file is INI text:
//
//   [Bus]
//   Start=2024-01-01T00:00:00Z   ; time zero of moving values (default: load time)
//   RefuseExclusive=0            ; 1: every beginExclusive is refused
//   FailSearch=0                 ; the next N searches fail
//
//   [D50001D728000028]           ; a device: 16 hex digits, family code last
//   temperature=wave 21 2 3600   ; owserver's property names, SimValue specs
//   Fail=0                       ; the next N reads fail ("always": all)
//   Alarm=0                      ; 1: listed by an alarm search
//
// Properties per family: temperature (10, 22, 28, 26, 30, 21); PIO and
// sensed (05), PIO.A/B and sensed.A/B (12, 3A), PIO.n, sensed.n, PIO.BYTE,
// sensed.BYTE (29) where sensed is the input level with the output off;
// counter.A, counter.B (1D); VDD, VAD, vis (26); volt.A..D (20, 5.12 V
// range); vis (30); mission/udate, mission/frequency, mission/running,
// mission/rollover, mission/delay (21). Bad lines are skipped and reported.
// Devices are searched in the order a real 1-Wire search finds them.
// The controls below change a loaded bus on demand, for tests.

#include "pathbackend.h"

#include <QDateTime>
#include <QHash>

#include <memory>
#include <vector>

namespace onewire {

namespace sim { class SimDevice; struct SimTime; }
struct IniSection;

class SimulatedBus final : public PathBackend
{
public:
    explicit SimulatedBus(Clock clock = {});
    ~SimulatedBus() override;

    // Replace the bus with a file's or a text's devices; the problems found
    // are returned (their lines skipped). loadFile throws
    // platform::OneWireError when the file cannot be read at all.
    QStringList loadFile(const QString &path);
    QStringList loadText(const QString &text);

    void setRefuseExclusive(bool refuse);
    // The next `count` reads of the device fail; negative: all until reset
    // with 0. Identity properties (address, type) never fail.
    void failReads(const QString &address, int count);
    void failSearches(int count);
    void setPresent(const QString &address, bool present);
    void addDevice(const QString &address);
    // A bus-file key of a device, changed now. Throws on a bad key or value.
    void setProperty(const QString &address, const QString &key, const QString &value);
    // Present devices, addresses family code last, in search order.
    QStringList addresses() const;
    // Every write so far, as "28.000028D70100/PIO.A=1".
    QStringList writeLog() const { return m_writeLog; }

    void open() override {}
    QStringList dir(const QString &path) override;
    QString read(const QString &path) override;
    void write(const QString &path, const QString &value) override;
    bool refusesExclusive() const override { return m_refuseExclusive; }
    QString describe() const override;

private:
    sim::SimTime now() const;
    sim::SimDevice *byAddress(const QString &address) const;
    sim::SimDevice *byFolder(const QString &folder) const;
    // "/uncached/28.000028D70100/temperature" -> ("28.000028D70100", "temperature")
    static std::pair<QString, QString> splitPath(const QString &path);
    QStringList loadBusSection(const IniSection &section);
    QStringList loadDeviceSection(const IniSection &section);
    void sortBySearchOrder(); // and index

    Clock m_clock;
    QString m_name;
    QDateTime m_start;
    bool m_refuseExclusive = false;
    int m_failSearches = 0;
    std::vector<std::unique_ptr<sim::SimDevice>> m_devices; // search order
    QHash<QString, sim::SimDevice *> m_byFolder;            // upper-case keys
    QHash<QString, sim::SimDevice *> m_byAddress;
    QStringList m_writeLog;
};

} // namespace onewire
