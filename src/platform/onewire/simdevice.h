#pragma once
// Internal: the devices of the simulated bus. Each answers the same
// property paths owserver does for its family, so the containers above run
// unchanged on it. Values come from SimValue specs and the bus's clock.

#include "simvalue.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace onewire::sim {

struct SimTime
{
    double t = 0;      // seconds since the bus's start
    qint64 epoch = 0;  // now, seconds since 1970 UTC
};

// Shortest text of a number, as a property reads.
QString formatNumber(double value);
// value rounded to a multiple of step
double quantize(double value, double step);

class SimDevice
{
public:
    explicit SimDevice(const QByteArray &rom);
    virtual ~SimDevice() = default;

    QString address() const { return m_address; } // family code last
    QString folder() const { return m_folder; }   // family.id
    int family() const { return quint8(m_rom.at(0)); }
    const QByteArray &rom() const { return m_rom; }

    // One key of the device's section in the bus file (or a test's
    // setProperty). False with *error when the key or value is unusable.
    virtual bool configure(const QString &key, const QString &value, QString *error);

    // Throw platform::OneWireError for an unknown property or a bad value.
    QString read(const QString &property, const SimTime &now);
    void write(const QString &property, const QString &value, const SimTime &now);
    QStringList properties() const;

    virtual bool alarming(const SimTime &) const { return m_alarm; }

    bool present = true;
    int failReads = 0; // reads left to fail; negative: all of them

protected:
    // nullopt: the family has no such property.
    virtual std::optional<QString> readProperty(const QString &property, const SimTime &now) = 0;
    // False: no such writable property. Throws on a value it cannot take.
    virtual bool writeProperty(const QString &property, const QString &value, const SimTime &now) = 0;
    virtual QStringList ownProperties() const = 0;

    // Parses a SimValue for configure(), reporting into *error.
    static bool parseSpec(const QString &text, SimValue *out, QString *error);
    static bool parseFlag(const QString &text, bool *out);
    [[noreturn]] void badValue(const QString &property, const QString &value) const;

private:
    QByteArray m_rom;
    QString m_address;
    QString m_folder;
    bool m_alarm = false;
};

std::unique_ptr<SimDevice> makeSimDevice(const QByteArray &rom);

// Family-specific devices, one factory per file.
std::unique_ptr<SimDevice> makeSimSwitch(const QByteArray &rom);
std::unique_ptr<SimDevice> makeSimThermochron(const QByteArray &rom);

} // namespace onewire::sim
