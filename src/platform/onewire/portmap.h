#pragma once
// Which backend serves which 1-Wire port. The plug-in names ports as the
// original adapters did ("COM1", "USB2"); Config/onewire.ini maps each name to
// a backend, one key per port in section [Ports]:
//
//   [Ports]
//   COM1=owserver:127.0.0.1:4304     ; an owserver (host and port optional)
//   USB1=sim:demo-bus.ini            ; a simulated bus file beside onewire.ini
//
// A port without an entry is served by owserver at 127.0.0.1:4304, the
// address a stock owserver listens on. A port whose entry is broken is not
// quietly sent there: it keeps its error, and opening it fails with that text.
// Simulated bus files must stay inside the Config folder.

#include <QHash>
#include <QString>
#include <QStringList>

namespace onewire {

struct PortTarget
{
    enum class Kind { Owserver, Simulated };
    Kind kind = Kind::Owserver;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 4304;
    QString simFile; // absolute path, for Kind::Simulated

    QString describe() const;
    friend bool operator==(const PortTarget &, const PortTarget &) = default;
};

struct PortMap
{
    QHash<QString, PortTarget> ports;   // keys upper-case
    QHash<QString, QString> brokenPorts; // port -> why its entry was refused
    QStringList order;                  // ports in file order, good or broken
    QStringList errors;                 // every problem, for the log

    // The target of a port, the default owserver when it has no entry.
    // Throws platform::OneWireError for a port whose entry was refused.
    PortTarget target(const QString &portName) const;
};

// Parses the text of onewire.ini; configDir anchors simulated bus files.
PortMap parsePortMap(const QString &text, const QString &configDir);

// Reads configDir/onewire.ini. A missing file is an empty map (every port on
// the default owserver); an unreadable one is an empty map with an error.
PortMap loadPortMap(const QString &configDir);

// One entry's value ("owserver:host:port" or "sim:file"); false with *error
// set when it cannot be used.
bool parsePortTarget(const QString &value, const QString &configDir, PortTarget *target,
                     QString *error);

} // namespace onewire
