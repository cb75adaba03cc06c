/*
 * Reads onewire.ini into a table from port name to backend and answers lookups in it.
 * loadPortMap() fetches the text, parsePortMap() walks the [Ports] section, and parsePortTarget()
 * hands each value to the parser of its scheme. Parsing does not throw: problems are collected as
 * texts, and a port with a refused value is remembered apart from the good ones. Only target()
 * throws, when such a port is asked for.
 */
#include "portmap.h"

#include "inifile.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace onewire {

QString PortTarget::describe() const
{
    if (kind == Kind::Simulated)
        return QStringLiteral("simulated bus %1").arg(QFileInfo(simFile).fileName());
    return QStringLiteral("owserver %1:%2").arg(host).arg(port);
}

PortTarget PortMap::target(const QString &portName) const
{
    // The same upper-casing as in parsePortMap(), so " com1 " finds the entry COM1.
    const QString key = portName.trimmed().toUpper();
    // Has to come before the lookup in ports, which would hand a refused port the default target.
    if (const auto it = brokenPorts.constFind(key); it != brokenPorts.constEnd())
        throw platform::OneWireError(
            QStringLiteral("Port %1 has an unusable entry in onewire.ini: %2").arg(key, it.value()));
    return ports.value(key, PortTarget{});
}

static bool parseOwserver(const QString &rest, PortTarget *target, QString *error)
{
    // "", "host", "host:port", ":port", "[v6addr]:port"
    static const QRegularExpression form(
        QStringLiteral(R"(^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.\-]*)(?::(\d{1,5}))?$)"));
    // Group 1 is the host and group 2 the port, and both may be empty. A bare IPv6 address does
    // not match, because its colons could not be told from the one before the port.
    const QRegularExpressionMatch m = form.match(rest.trimmed());
    if (!m.hasMatch()) {
        *error = QStringLiteral("expected owserver:HOST:PORT, got \"owserver:%1\"").arg(rest);
        return false;
    }
    target->kind = PortTarget::Kind::Owserver;
    QString host = m.captured(1);
    if (host.startsWith(u'['))
        host = host.mid(1, host.size() - 2);
    if (!host.isEmpty())
        target->host = host;
    if (m.capturedLength(2) > 0) {
        // Five digits always fit a uint, so 65536 to 99999 arrive here intact and are refused
        // before the cast to quint16 could wrap them.
        const uint port = m.captured(2).toUInt();
        if (port == 0 || port > 65535) {
            *error = QStringLiteral("owserver port %1 out of range").arg(m.captured(2));
            return false;
        }
        target->port = quint16(port);
    }
    return true;
}

static bool parseSim(const QString &rest, const QString &configDir, PortTarget *target,
                     QString *error)
{
    const QString name = rest.trimmed();
    if (name.isEmpty() || QDir::isAbsolutePath(name)) {
        *error = QStringLiteral("sim: needs a file name beside onewire.ini, got \"%1\"").arg(name);
        return false;
    }
    const QString root = QDir::cleanPath(QDir(configDir).absolutePath());
    const QString path = QDir::cleanPath(root + u'/' + name);
    // The slash at the end matters: with the root /a/Config, the name "../Config2/x.ini" cleans to
    // /a/Config2/x.ini, which starts with the root's text but not with "/a/Config/".
    if (!path.startsWith(root + u'/')) {
        *error = QStringLiteral("simulated bus file \"%1\" lies outside the Config folder").arg(name);
        return false;
    }
    target->kind = PortTarget::Kind::Simulated;
    target->simFile = path;
    return true;
}

bool parsePortTarget(const QString &value, const QString &configDir, PortTarget *target,
                     QString *error)
{
    // Only the first colon splits, so "owserver:host:4304" leaves "host:4304" as the rest. Without
    // a colon the whole value is the scheme, and plain "owserver" means the default host and port.
    const qsizetype colon = value.indexOf(u':');
    const QString scheme = (colon < 0 ? value : value.left(colon)).trimmed().toLower();
    const QString rest = colon < 0 ? QString() : value.mid(colon + 1);
    *target = PortTarget{};
    if (scheme == u"owserver")
        return parseOwserver(rest, target, error);
    if (scheme == u"sim")
        return parseSim(rest, configDir, target, error);
    *error = QStringLiteral("unknown backend \"%1\" (expected owserver: or sim:)").arg(scheme);
    return false;
}

PortMap parsePortMap(const QString &text, const QString &configDir)
{
    static const QRegularExpression portName(QStringLiteral("^[A-Z][A-Z0-9]{0,15}$"));
    PortMap map;
    const IniDocument doc = parseIni(text);
    // Syntax errors do not stop the work; the entries that could be parsed are still mapped.
    for (const QString &e : doc.errors)
        map.errors << QStringLiteral("onewire.ini %1").arg(e);
    const IniSection *ports = doc.section(QStringLiteral("Ports"));
    if (!ports)
        return map;
    for (const IniEntry &entry : ports->entries) {
        const QString key = entry.key.toUpper();
        if (!portName.match(key).hasMatch()) {
            map.errors << QStringLiteral("onewire.ini line %1: \"%2\" is not a port name")
                              .arg(entry.line).arg(entry.key);
            continue;
        }
        // A broken first entry also counts as the first: a good line further down does not repair
        // the port.
        if (map.ports.contains(key) || map.brokenPorts.contains(key)) {
            map.errors << QStringLiteral("onewire.ini line %1: port %2 mapped twice, first entry kept")
                              .arg(entry.line).arg(key);
            continue;
        }
        PortTarget target;
        QString error;
        if (parsePortTarget(entry.value, configDir, &target, &error)) {
            map.ports.insert(key, target);
        } else {
            // The target may be half filled at this point, so only the error text is kept.
            map.brokenPorts.insert(key, error);
            map.errors << QStringLiteral("onewire.ini line %1: %2").arg(entry.line).arg(error);
        }
        map.order << key;
    }
    return map;
}

PortMap loadPortMap(const QString &configDir)
{
    QFile file(QDir(configDir).filePath(QStringLiteral("onewire.ini")));
    // No file is a normal setup and reports nothing, unlike a file that exists but cannot be
    // opened.
    if (!file.exists())
        return PortMap{};
    if (!file.open(QIODevice::ReadOnly)) {
        PortMap map;
        map.errors << QStringLiteral("onewire.ini cannot be read: %1").arg(file.errorString());
        return map;
    }
    return parsePortMap(QString::fromUtf8(file.readAll()), configDir);
}

} // namespace onewire
