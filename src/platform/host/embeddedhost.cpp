/*
 * Joins the device store, settings files, event store, event runner and web server under one root
 * folder into the host object that a plug-in calls. open() must come first: it prepares the
 * folders, takes the root's lock and loads the stores. startWebServer() then checks the settings
 * and builds a new server from them, and shutdown() stops it and saves the state. Many interface
 * calls pass straight to a store, while device commands, link and page registrations and the
 * action list follow rules of their own. Throughout, devices are written before the settings that
 * may name them.
 */
#include "platform/host/embeddedhost.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QScopeGuard>
#include <QTimer>

namespace host {
namespace {

const QString kSettingsFile = QStringLiteral("settings.ini");
// A default that no real entry is expected to hold, so a missing key can be told from one that is
// present but empty.
const QString kAbsent = QStringLiteral("\x01");

// Makes the root absolute once, so the paths built from it stay right if the working directory
// changes later. Started in /srv, "a/../host/" becomes "/srv/host".
QString absoluteRoot(const QString &rootDir)
{
    QString root = QDir::cleanPath(QFileInfo(rootDir).absoluteFilePath());
    // A length of 1 is the bare "/", which must not be cut down to an empty path.
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

} // namespace

// Members are initialised in the order the class declares them, not the order of this list, so
// m_root has to be declared before the members whose paths are built from it. The parts log
// through note(); the runner instead passes its own source name on to the log file.
EmbeddedHost::EmbeddedHost(const QString &rootDir, QObject *parent)
    : QObject(parent),
      m_root(absoluteRoot(rootDir)),
      m_log(m_root + QStringLiteral("/Data/host.log")),
      m_ini(m_root + QStringLiteral("/Config"), [this](const QString &t) { note(t); }),
      m_events([this](const QString &t) { note(t); }),
      m_devices(m_root + QStringLiteral("/Config/devices.json"), [this](const QString &t) { note(t); }),
      m_eventStore(m_root + QStringLiteral("/Config/events.json"), [this](const QString &t) { note(t); }),
      m_runner(m_eventStore, [this](const QString &source, const QString &t) { m_log.write(source, t); }),
      m_eventsPage(m_eventStore, m_runner, m_devices, [this](const QString &t) { note(t); }),
      m_users(m_root + QStringLiteral("/Config/users.ini"), [this](const QString &t) { note(t); })
{
    m_upTime.start();
    // m_events is also where RegisterEventCB() puts the sinks, so this line is the link between a
    // status or string change in the store and the plug-in.
    m_devices.setEventPoster([this](const QVariantList &parms) { m_events.post(parms); });
    // A settings entry that names a device (the sensor map) must never reach
    // the disk before that device does: a kill in between would leave a code
    // in the map that no device holds.
    // Device values may wait (they are not what a map entry names).
    m_ini.setBeforeWrite([this] {
        // save() writes even while timed saves are held, so the order also stands when the
        // settings are flushed in the middle of a batch.
        if (m_devices.hasUnsavedDefinitions())
            m_devices.save();
    });
    // Only set up here. open() starts the timer once the lock is held and shutdown() stops it, so
    // it causes no write outside that span.
    m_iniRetry.setInterval(10000);
    connect(&m_iniRetry, &QTimer::timeout, this, [this] {
        if (m_ini.hasPendingWrites())
            m_ini.flushDue();
    });
}

void EmbeddedHost::setClock(const std::function<QDateTime()> &now)
{
    // The device store measures its value-save interval by this clock, so replacing it also moves
    // the time when values are due.
    m_devices.setClock(now);
    m_ini.setClock(now);
}

EmbeddedHost::~EmbeddedHost()
{
    // The server is destroyed explicitly before the members: its handlers capture this host and it
    // works on m_devices and m_web, so it must not outlive them. Saving the state is the task of
    // shutdown().
    m_events.clear();
    m_server.reset();
}

// The order matters: the lock file lies in the root, so the folders come first, and the lock is
// taken before a settings or device file is read or written. A step that fails throws HostError
// and ends the opening there.
void EmbeddedHost::open()
{
    for (const char *sub : {"", "/Config", "/Data", "/HTML"}) {
        const QString dir = m_root + QLatin1String(sub);
        const QFileInfo info(dir);
        // An existing folder without write permission gets its own message. The second test
        // catches a folder that cannot be made, for instance because a plain file has its name.
        if (info.isDir() && !info.isWritable())
            throw platform::HostError(QStringLiteral("cannot write to the folder %1").arg(dir));
        if (!QDir().mkpath(dir) || !QFileInfo(dir).isWritable())
            throw platform::HostError(QStringLiteral("cannot create the folder %1").arg(dir));
    }
    takeLock();
    checkSettingsReadable();
    m_devices.load();
    m_eventStore.load();
    // The forecast settings hold the weather service's key and the upload
    // password.
    m_ini.setOwnerOnly(QStringLiteral("qdzForecast.ini"));
    // Writes the default port on a first start only. An svrport that is present but empty is left
    // as it is, and wantedPort() falls back to the default for it.
    if (m_ini.value(QStringLiteral("Settings"), QStringLiteral("svrport"), kAbsent, kSettingsFile) == kAbsent)
        m_ini.setValue(QStringLiteral("Settings"), QStringLiteral("svrport"), QString::number(kDefaultPort), kSettingsFile);
    m_iniRetry.start();
}

// Two hosts on one root would both poll, both log every row and overwrite
// each other's files.
void EmbeddedHost::takeLock()
{
    const QString path = m_root + QStringLiteral("/vorlanta.lock");
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0); // only a lock whose process is gone is stale
    if (lock->tryLock(0)) {
        // Kept in a member because a QLockFile gives up its lock when it is destroyed; a local
        // object would free the root as soon as this method returned.
        m_lock = std::move(lock);
        return;
    }
    qint64 pid = 0;
    QString hostName, appName;
    // Only LockFailedError means that another process holds the lock and can be named. Other
    // errors, such as missing permission, get the general message below.
    if (lock->error() == QLockFile::LockFailedError && lock->getLockInfo(&pid, &hostName, &appName))
        throw platform::HostError(
            QStringLiteral("another Vorlanta (process %1 on %2) is running on the root %3").arg(pid).arg(hostName, m_root));
    throw platform::HostError(QStringLiteral("cannot take the lock file %1").arg(path));
}

// Every settings file must be readable at start: one the plug-in cannot read
// would be taken for missing settings (or, for users.ini, for no users).
void EmbeddedHost::checkSettingsReadable()
{
    const QDir config(m_root + QStringLiteral("/Config"));
    // Listing plain files alone would pass over a folder named like a settings file, or a dangling
    // link, and neither can be read as settings.
    const QFileInfoList entries = config.entryInfoList({QStringLiteral("*.ini")},
                                                       QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden
                                                           | QDir::NoDotAndDotDot,
                                                       QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        QFile f(entry.filePath());
        QString why;
        // Opening alone proves too little, so one byte is read as well. An empty file has no byte
        // to give either, which is why the last test also asks for an error: an empty settings
        // file passes.
        if (entry.isDir())
            why = QStringLiteral("it is a folder");
        else if (!f.open(QIODevice::ReadOnly))
            why = f.errorString();
        else if (f.read(1).isNull() && f.error() != QFileDevice::NoError)
            why = f.errorString();
        if (!why.isEmpty())
            throw platform::HostError(QStringLiteral("cannot read the settings file %1: %2").arg(entry.filePath(), why));
    }
}

quint16 EmbeddedHost::wantedPort(std::optional<quint16> port)
{
    // Remembered because GetIniSetting() answers svrport from it. A call without a port clears an
    // override left by an earlier start.
    m_portOverride = port;
    if (port)
        return *port;
    const QString text = m_ini.value(QStringLiteral("Settings"), QStringLiteral("svrport"), QString(), kSettingsFile)
                             .remove(QLatin1Char('"'));
    bool ok = false;
    // Takes 0 to 65535. Text such as "70000", or an empty entry, fails the conversion and leads to
    // the logged default.
    const quint16 wanted = text.toUShort(&ok);
    if (ok)
        return wanted;
    note(QStringLiteral("svrport \"%1\" of settings.ini is not a port; using %2").arg(text).arg(kDefaultPort));
    return kDefaultPort;
}

// A blank or missing entry gives the default silently; text that is no number or lies outside the
// range gives it with a log line. Values are not clamped: an IdleTimeout of 5000 against a maximum
// of 3600 yields the default, not 3600.
int EmbeddedHost::intSetting(const QString &key, int def, int min, int max)
{
    const QString text = m_ini.value(QStringLiteral("Settings"), key, QString(), kSettingsFile).remove(QLatin1Char('"'));
    if (text.trimmed().isEmpty())
        return def;
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok && v >= min && v <= max)
        return v;
    note(QStringLiteral("%1 \"%2\" of settings.ini is not a number from %3 to %4; using %5")
             .arg(key, text)
             .arg(min)
             .arg(max)
             .arg(def));
    return def;
}

QByteArray EmbeddedHost::readTlsFile(const QString &key)
{
    const QString name = m_ini.value(QStringLiteral("Settings"), key, QString(), kSettingsFile).remove(QLatin1Char('"')).trimmed();
    // A relative name is looked up in Config, while QDir::filePath() returns an absolute path
    // unchanged.
    const QString path = QDir(m_root + QStringLiteral("/Config")).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw platform::HostError(QStringLiteral("cannot read %1 %2: %3").arg(key, path, f.errorString()));
    const QByteArray pem = f.readAll();
    // A quick test for the wrong kind of file, so the message can name the setting and the path.
    // Whether certificate and key belong together is tested later in webSetup().
    if (!pem.contains("-----BEGIN "))
        throw platform::HostError(QStringLiteral("%1 %2 is not a PEM file").arg(key, path));
    return pem;
}

// Settings that decide who can reach the server and how (address, users, certificate) throw when
// they are wrong, so the server does not start with less protection than was asked for. The
// numeric limits only fall back to their defaults through intSetting().
WebServerSetup EmbeddedHost::webSetup()
{
    WebServerSetup setup;
    setup.htmlRoot = m_root + QStringLiteral("/HTML");
    setup.users = &m_users;
    HttpServerOptions &o = setup.http;
    const QString listen = m_ini.value(QStringLiteral("Settings"), QStringLiteral("ListenAddress"), QString(), kSettingsFile)
                               .remove(QLatin1Char('"'))
                               .trimmed();
    if (!listen.isEmpty())
        o.address = listen;
    const QHostAddress address(o.address);
    if (address.isNull())
        throw platform::HostError(QStringLiteral("ListenAddress \"%1\" of settings.ini is not an IP address").arg(listen));
    if (!address.isLoopback() && !m_users.hasUsers())
        throw platform::HostError(QStringLiteral("refusing to listen on %1 without users: add one with "
                                                 "\"vorlanta --root DIR --add-user NAME\" or set ListenAddress to 127.0.0.1")
                                      .arg(o.address));
    const bool cert = !m_ini.value(QStringLiteral("Settings"), QStringLiteral("TlsCertificate"), QString(), kSettingsFile).trimmed().isEmpty();
    const bool key = !m_ini.value(QStringLiteral("Settings"), QStringLiteral("TlsKey"), QString(), kSettingsFile).trimmed().isEmpty();
    // Without this test a key set alone would go unnoticed and the server would run over plain
    // HTTP, because only cert is looked at from here on.
    if (cert != key)
        throw platform::HostError(QStringLiteral("TlsCertificate and TlsKey of settings.ini must be set together"));
    if (cert) {
        o.tlsCertificate = readTlsFile(QStringLiteral("TlsCertificate"));
        o.tlsKey = readTlsFile(QStringLiteral("TlsKey"));
        // Tested before the server starts, so a key that does not fit its certificate stops the
        // start with a reason.
        const QString problem = HttpServer::tlsPairProblem(o.tlsCertificate, o.tlsKey);
        if (!problem.isEmpty())
            throw platform::HostError(QStringLiteral("TlsKey and TlsCertificate of settings.ini cannot be used together: %1")
                                          .arg(problem));
    }
    // Each default is the value the options object already holds. The upper bound here, 1024 *
    // 1024 * 1024 = 1073741824, still fits an int.
    o.maxBodyBytes = intSetting(QStringLiteral("MaxRequestBody"), int(o.maxBodyBytes), 1024, 1024 * 1024 * 1024);
    o.idleTimeoutSeconds = intSetting(QStringLiteral("IdleTimeout"), o.idleTimeoutSeconds, 1, 3600);
    o.requestTimeoutSeconds = intSetting(QStringLiteral("RequestTimeout"), o.requestTimeoutSeconds, 1, 3600);
    o.headerTimeoutSeconds = intSetting(QStringLiteral("HeaderTimeout"), o.headerTimeoutSeconds, 1, 3600);
    o.maxConnections = intSetting(QStringLiteral("MaxConnections"), o.maxConnections, 1, 100000);
    o.maxConnectionsPerAddress =
        intSetting(QStringLiteral("MaxConnectionsPerAddress"), o.maxConnectionsPerAddress, 1, 100000);
    if (m_users.hasUsers() && !cert && !address.isLoopback())
        note(QStringLiteral("Warning: sign-in over plain HTTP on %1: passwords cross the network readable; "
                            "set TlsCertificate and TlsKey in settings.ini for HTTPS")
                 .arg(o.address));
    return setup;
}

quint16 EmbeddedHost::startWebServer(std::optional<quint16> port)
{
    // The port and all settings are worked out before m_server is replaced, so a setting that
    // throws leaves an earlier server object in place. The assignment below destroys that object
    // before the new one starts to listen.
    const quint16 wanted = wantedPort(port);
    WebServerSetup setup = webSetup();
    setup.http.port = wanted;
    m_server = std::make_unique<WebServer>(m_devices, m_web, [this](const QString &t) { note(t); });
    // Both values may have been set while there was no server, so the remembered ones are handed
    // to each new server. This and the handlers below are set before start(), so the first request
    // already finds them.
    m_server->setStarting(m_pluginStarting);
    m_server->setMenuSelector(m_menuSelector);
    // The HTTP library failed beyond repair: the process ends, with its
    // state saved first.
    m_server->setFatalHandler([this](const QString &) { saveState(); });
    m_eventsPage.setMenu(&m_web.menu);
    m_server->setRoutes([this](const ParsedRequest &r) { return m_eventsPage.handle(r); },
                        [this](const DeviceRecord &d) { return m_eventsPage.commandCell(d); });
    const quint16 got = m_server->start(setup);
    if (got == 0) {
        // The reason is copied first because it comes from the server object, which the next line
        // destroys. After the reset, the methods that test m_server no longer reach a server that
        // failed to listen.
        const QString why = m_server->errorString();
        m_server.reset();
        throw platform::HostError(QStringLiteral("cannot listen on %1 port %2 (in use?): %3")
                                      .arg(setup.http.address)
                                      .arg(wanted)
                                      .arg(why));
    }
    // The port obtained can differ from the one asked for, as when 0 lets the system choose. The
    // plug-in must be told the real one.
    if (m_portOverride)
        m_portOverride = got;
    // An IPv6 address is put in brackets, so ::1 is logged as [::1]:port and its own colons are
    // not confused with the one before the port.
    const QString shown = setup.http.address.contains(QLatin1Char(':')) ? QLatin1Char('[') + setup.http.address + QLatin1Char(']')
                                                                         : setup.http.address;
    note(QStringLiteral("Web server listening on %1://%2:%3/%4")
             .arg(setup.http.tlsCertificate.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"), shown)
             .arg(got)
             .arg(m_users.hasUsers() ? QStringLiteral(" with sign-in") : QString()));
    return got;
}

void EmbeddedHost::runPluginStartUp(const std::function<void()> &startUp)
{
    // A start-up that fails (a step that gives up, or a throw) ends it too:
    // a missing page is then missing for good, and says so.
    const auto setStarting = [this](bool starting) {
        // Kept in the member too, because the start-up may run before a server exists;
        // startWebServer() then passes the flag on.
        m_pluginStarting = starting;
        if (m_server)
            m_server->setStarting(starting);
    };
    setStarting(true);
    // The guard also runs when startUp() throws, and the exception still goes on to the caller.
    const auto ended = qScopeGuard([&setStarting] { setStarting(false); });
    startUp();
}

void EmbeddedHost::setMenuSelector(WebServer::MenuSelector selector)
{
    // Kept for a server started later; one that exists already gets it at once below.
    m_menuSelector = std::move(selector);
    if (!m_server)
        return;
    m_server->setMenuSelector(m_menuSelector);
    m_server->setRoutes([this](const ParsedRequest &r) { return m_eventsPage.handle(r); },
                        [this](const DeviceRecord &d) { return m_eventsPage.commandCell(d); });
}

void EmbeddedHost::stopWebServer()
{
    if (m_server)
        m_server->stop();
}

// Requests are stopped first, so that pages change nothing while the state is being saved. Taking
// the plug-in from the runner means a later device command finds no owner to call. Returns false
// when the devices or the settings could not be saved.
bool EmbeddedHost::shutdown()
{
    stopWebServer();
    m_events.clear();
    m_runner.clear();
    m_runner.setPlugin(nullptr);
    m_iniRetry.stop();
    return saveState();
}

bool EmbeddedHost::saveState()
{
    m_eventStore.save();
    // Both saves run before their results are joined. Written as one && expression, a failed
    // device save would skip the settings flush altogether.
    const bool devicesSaved = m_devices.save();
    const bool settingsSaved = m_ini.flush();
    const bool saved = devicesSaved && settingsSaved;
    note(saved ? QStringLiteral("Host state saved") : QStringLiteral("Host state could not be saved"));
    return saved;
}

// With --port the server listens elsewhere than settings.ini says; the
// plug-in builds its page addresses from svrport, so it is told the port
// actually in use.
bool EmbeddedHost::isPortSetting(const QString &section, const QString &key, const QString &file) const
{
    // A blank file name counts as settings.ini.
    const QString f = file.trimmed();
    // The override is tested first, so a true result also promises that m_portOverride holds a
    // value. GetIniSetting() relies on that when it dereferences it.
    return m_portOverride && (f.isEmpty() || f.compare(kSettingsFile, Qt::CaseInsensitive) == 0)
        && section.trimmed().compare(QLatin1String("Settings"), Qt::CaseInsensitive) == 0
        && key.trimmed().compare(QLatin1String("svrport"), Qt::CaseInsensitive) == 0;
}

QString EmbeddedHost::GetIniSetting(const QString &section, const QString &key, const QString &def, const QString &file)
{
    if (isPortSetting(section, key, file))
        return QString::number(*m_portOverride);
    return m_ini.value(section, key, def, file);
}

QString EmbeddedHost::GetIniSection(const QString &section, const QString &file)
{
    return m_ini.section(section, file);
}

QString EmbeddedHost::GetIniSectionNow(const QString &section, const QString &file)
{
    return m_ini.sectionNow(section, file);
}

void EmbeddedHost::SaveIniSetting(const QString &section, const QString &key, const QString &value, const QString &file)
{
    m_ini.setValue(section, key, value, file);
}

void EmbeddedHost::SaveIniSettingLater(const QString &section, const QString &key, const QString &value,
                                       const QString &file)
{
    m_ini.setValueLater(section, key, value, file);
}

void EmbeddedHost::ClearIniSection(const QString &section, const QString &file)
{
    m_ini.clearSection(section, file);
}

void EmbeddedHost::SaveIniBatch(const QString &file, const QList<IniEdit> &edits)
{
    m_ini.applyBatch(file, edits);
}

void EmbeddedHost::SaveIniDerived(const QString &section, const QString &key, const IniDerive &make,
                                  const QString &file)
{
    m_ini.setValueDerived(section, key, make, file);
}

QString EmbeddedHost::IniWriteFailure(const QString &file)
{
    return m_ini.writeFailure(file);
}

// Returns why something is still unsaved, or an empty text when no failure is pending. The reasons
// are asked for after both writes, and the device file's reason is given first when both failed.
QString EmbeddedHost::WritePendingNow()
{
    m_devices.save();
    m_ini.flush();
    if (const QString why = m_devices.saveFailure(); !why.isEmpty())
        return why;
    return m_ini.pendingFailure();
}

void EmbeddedHost::BeginSaveBatch()
{
    // Batches may nest, and only the outermost pair acts. For Begin, Begin, End, End the count
    // goes 1, 2, 1, 0: the first call holds the writes and the last one releases them.
    if (m_saveBatches++ > 0)
        return;
    m_devices.holdSaves();
    m_ini.holdWrites();
}

// The device file first: a settings entry never names a device the disk
// lacks (the settings' write saves the devices first in any case).
void EmbeddedHost::EndSaveBatch()
{
    // The test for 0 comes first, so an End without a Begin does nothing and cannot take the count
    // below zero, which would unbalance later batches.
    if (m_saveBatches == 0 || --m_saveBatches > 0)
        return;
    m_devices.releaseSaves();
    m_ini.releaseWrites();
}

QString EmbeddedHost::StringItem(const QString &text, int index, const QString &separator)
{
    // The qualifier is needed: a plain StringItem here would find this method itself and recurse
    // without end.
    return host::StringItem(text, index, separator);
}

void EmbeddedHost::writelog(const QString &source, const QString &text)
{
    m_log.write(source, text);
}

QObject *EmbeddedHost::GetPlugins(const QString &)
{
    return nullptr; // no other plug-ins run in this host
}

// Turns "on" into status 2 and "off" into status 3, ignoring case and surrounding blanks. Another
// command throws before anything is changed. The status then goes either to the plug-in that owns
// the device or straight into the store.
void EmbeddedHost::ExecX10NoLog(const QString &code, const QString &command)
{
    const QString c = command.trimmed();
    int status = 0;
    if (c.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0)
        status = 2;
    else if (c.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        status = 3;
    else
        throw platform::HostError(QStringLiteral("unknown device command \"%1\" for %2").arg(command, code));
    // The owner switches its device and sets the status itself, after the
    // call that asked for it has returned.
    const int position = m_devices.positionOf(code);
    EventPlugin *plugin = m_runner.plugin();
    // An unknown code has position -1, so it skips the owner test and reaches setStatus(), which
    // ignores it.
    if (plugin && position > 0) {
        const DeviceRecord &d = *m_devices.records().at(size_t(position - 1));
        // A device with an empty Interface has no owner, so it is ruled out before the names are
        // compared.
        if (!d.Interface.isEmpty() && d.Interface.compare(plugin->Name(), Qt::CaseInsensitive) == 0) {
            m_runner.deviceCommand(d.ref, d.hc, d.DC, status, 0);
            return;
        }
    }
    m_devices.setStatus(code, status);
}

void EmbeddedHost::ExecX10(const QString &code, const QString &command)
{
    // Runs before the log line, so a command that throws is not logged as carried out. For a
    // device the plug-in owns, the line records the request, since the switching follows later.
    ExecX10NoLog(code, command);
    m_log.write(QStringLiteral("Device Control"), QStringLiteral("Device: %1 %2").arg(code, command));
}

void EmbeddedHost::TriggerEvent(const QString &name)
{
    m_runner.trigger(name, QStringLiteral("TriggerEvent"));
}

QList<EventRecord> EmbeddedHost::GetEventList()
{
    QList<EventRecord> list;
    // Builds a copy that does not follow later changes of the store. Only the first action of an
    // event is given, or an empty text when it has none.
    for (const HostEvent &e : m_eventStore.events())
        list.append({e.name, e.triggerForm, e.trigger, e.actions.isEmpty() ? QString() : e.actions.constFirst().action});
    return list;
}

void EmbeddedHost::Run(const QString &scriptFile)
{
    // One script name is recognised and its work is done in C++ by writeActionList(); other names
    // are only logged.
    if (scriptFile.trimmed().compare(QLatin1String("VorlantaActions.vb"), Qt::CaseInsensitive) == 0) {
        // A script runs on its own: the call returns first.
        QTimer::singleShot(0, this, [this] { writeActionList(); });
        return;
    }
    note(QStringLiteral("Run %1: this host runs no scripts").arg(scriptFile));
}

// What the plug-in's action-list script does on other hosts: every event
// with an action of the plug-in into [TemperatureActions] of Vorlanta.ini
// (key the event name, value the action as two hexadecimal digits per
// character), then "Done" for the plug-in that waits for it.
void EmbeddedHost::writeActionList()
{
    const QString file = QStringLiteral("Vorlanta.ini");
    const QString section = QStringLiteral("TemperatureActions");
    // Cleared first, so events that were deleted or renamed since the last run do not stay in the
    // list.
    m_ini.clearSection(section, file);
    int listed = 0;
    for (const HostEvent &e : m_eventStore.events()) {
        for (const EventAction &a : e.actions) {
            // Only the first matching action of an event is listed, because the loop ends after
            // it: the event name is the key and can hold just one value.
            if (!a.action.startsWith(QLatin1String("Vorlanta")))
                continue;
            // In an INI file "=" ends the key, "[" opens a section and ";" starts a comment, so a
            // name with one of them could not be read back as a key.
            if (e.name.contains(QLatin1Char('=')) || e.name.contains(QLatin1Char('[')) || e.name.contains(QLatin1Char(';'))) {
                note(QStringLiteral("Event \"%1\" is left out of the action list: its name cannot be an INI key").arg(e.name));
                break;
            }
            QString hex;
            // Two digits with a leading zero keep the width fixed, so the reader can split the
            // text in pairs: "Vo" becomes "566F".
            for (const QChar c : a.action)
                hex += QStringLiteral("%1").arg(c.unicode() & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
            m_ini.setValue(section, e.name, hex, file);
            ++listed;
            break;
        }
    }
    // Must stay the last write to the file: whoever waits for "Done" then reads a section that is
    // already complete.
    m_ini.setValue(QStringLiteral("Temperature"), QStringLiteral("TemperationAction"), QStringLiteral("Done"), file);
    note(QStringLiteral("Run VorlantaActions.vb: %1 action(s) of the plug-in listed").arg(listed));
}

void EmbeddedHost::DeviceValuesAdd(const QString &code, const QString &values, bool replace)
{
    const int ref = m_devices.refOf(code);
    // Unlike the store's own calls by code, which ignore an unknown one, this call throws.
    if (ref < 0)
        throw platform::HostError(QStringLiteral("DeviceValuesAdd: no device %1").arg(code));
    const DevicePtr dev = m_devices.deviceByRef(ref);
    const QString old = replace ? QString() : dev->Values();
    // The character with code 1 separates the entries: "A" with "B" added is stored as "A", that
    // character, "B". With replace, or with nothing there before, the new values stand alone, so
    // the list does not start with a separator.
    dev->setValues(old.isEmpty() ? values : old + QChar(1) + values);
}

namespace {

// Walks the events as they were when it was made; CountChanged tells that
// events were added or deleted since.
class StoredEvents : public EventEnumerator
{
public:
    StoredEvents(QList<EventRecord> events, std::function<int()> count)
        : m_events(std::move(events)), m_count(std::move(count))
    {
    }
    bool Finished() const override { return m_next >= m_events.size(); }
    bool CountChanged() const override { return m_count() != m_events.size(); }
    std::optional<EventRecord> GetNext() override
    {
        // Past the last event the answer is an empty optional, and it stays so on further calls,
        // because m_next only moves forward.
        if (Finished())
            return std::nullopt;
        return m_events.at(m_next++);
    }

private:
    QList<EventRecord> m_events;
    // Asks for the present number of events, to be compared with the size of the copy held in
    // m_events.
    std::function<int()> m_count;
    qsizetype m_next = 0;
};

} // namespace

std::unique_ptr<EventEnumerator> EmbeddedHost::GetEventEnumerator()
{
    // The function captures this host, so the enumerator must not be asked for CountChanged()
    // after the host is gone.
    return std::make_unique<StoredEvents>(GetEventList(), [this] { return EventCount(); });
}

void EmbeddedHost::CheckTrigger(const QString &trigger)
{
    m_runner.checkTrigger(trigger);
}

DevicePtr EmbeddedHost::GetDevice(double position)
{
    // Positions run from 1 to the device count and arrive as a double. A fraction is refused, not
    // rounded: 2.5 is cut to 2, which differs from 2.5, so the call throws.
    if (position != double(qint64(position)) || position < 1 || position > m_devices.count())
        throw platform::HostError(QStringLiteral("no device at position %1").arg(position));
    return m_devices.deviceAt(int(position));
}

int EmbeddedHost::NewDevice(const QString &name)
{
    // The store returns a reference, but this call answers with the 1-based position, the number
    // that GetDevice() takes.
    return m_devices.positionOfRef(m_devices.newDevice(name));
}

void EmbeddedHost::RegisterEventCB(int eventMask, HostEventSink *sink)
{
    if (!sink)
        throw platform::HostError(QStringLiteral("RegisterEventCB without an object"));
    m_events.registerSink(eventMask, sink);
}

void EmbeddedHost::addLink(WebLink *link, const QString &pluginName, WebRegistry::LinkKind kind)
{
    if (!link)
        throw platform::HostError(QStringLiteral("link registration without an object"));
    // Registering the same object for the same kind again replaces its entry and moves it to the
    // end, so it is not listed twice. The same object under another kind keeps its separate entry.
    std::erase_if(m_web.links, [&](const WebRegistry::Link &l) { return l.link == link && l.kind == kind; });
    m_web.links.push_back({link, pluginName, kind});
}

void EmbeddedHost::RegisterLinkEx(WebLink *link, const QString &pluginName)
{
    addLink(link, pluginName, WebRegistry::LinkKind::LinkEx);
}

void EmbeddedHost::RegisterConfigLink(WebLink *link, const QString &pluginName)
{
    addLink(link, pluginName, WebRegistry::LinkKind::ConfigLink);
}

void EmbeddedHost::RegisterLink(WebLink *link)
{
    addLink(link, QString(), WebRegistry::LinkKind::Link);
}

void EmbeddedHost::RegisterPage(const QString &path, PageHandler *handler)
{
    if (!handler || path.trimmed().isEmpty())
        throw platform::HostError(QStringLiteral("page registration without a path or handler"));
    const QString p = path.trimmed();
    // A path has one handler, the one registered last. Case and surrounding blanks do not count,
    // so "/Status" and "/status " are the same page.
    m_web.pages.removeIf([&](const auto &e) { return e.first.compare(p, Qt::CaseInsensitive) == 0; });
    m_web.pages.append({p, handler});
}

void EmbeddedHost::RegisterMenu(const QString &pluginName, const QString &itemText)
{
    m_web.menu.append({pluginName, itemText});
}

void EmbeddedHost::UnregisterMenus(const QString &pluginName)
{
    // Removes every item of the plug-in at once. The name must match exactly, letter case
    // included.
    m_web.menu.removeIf([&](const auto &m) { return m.first == pluginName; });
}

} // namespace host
