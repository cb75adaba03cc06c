#pragma once
// The embedded home-automation host: the application object `hs` and the
// callback object of the plug-in, for one root folder.
//
// Root layout (created by open()):
//   Config/  INI files (settings.ini is the host's own) and devices.json
//   Data/    host.log and the plug-in's data
//   HTML/    pages and images
// Host failures throw platform::HostError; the host's own notes go to the
// host log under the source "Vorlanta Host".
//
// One host per root: open() takes the lock file "vorlanta.lock" in the root
// and fails, naming the running process, while another holds it. A lock
// left by a process that died is taken over.

#include "platform/host/api/hostapi.h"
#include "platform/host/api/iniwritestatus.h"
#include "platform/host/devicestore.h"
#include "platform/host/eventrunner.h"
#include "platform/host/eventspage.h"
#include "platform/host/eventstore.h"
#include "platform/host/hostevents.h"
#include "platform/host/hostlog.h"
#include "platform/host/inistore.h"
#include "platform/host/localzone.h"
#include "platform/host/webserver.h"

#include <QElapsedTimer>
#include <QLockFile>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

namespace host {

class EmbeddedHost : public QObject, public HsApplication, public HostCallback, public IniWriteStatus
{
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 8081;

    explicit EmbeddedHost(const QString &rootDir, QObject *parent = nullptr);
    ~EmbeddedHost() override;

    // Creates the root and its folders, takes the root's lock, loads the
    // devices and writes the default web port when settings.ini has none.
    // Throws HostError when the root cannot be created or another process
    // holds it.
    void open();
    // Starts the web server: the given port, else svrport of settings.ini
    // (0 picks a free port), on ListenAddress (default 127.0.0.1), with the
    // limits and TLS files of [Settings] (webaccess.h, httpserver.h).
    // Returns the port; throws HostError when it cannot listen, when a TLS
    // file cannot be read, or when asked to listen beyond loopback without
    // users.
    quint16 startWebServer(std::optional<quint16> port = std::nullopt);
    // Runs the plug-in's start-up (its RegisterCallback and InitIO). Until
    // startUp has returned or thrown, a path the web server does not know is
    // answered 503 "Starting" instead of 404 (webserver.h): the plug-in
    // registers its pages at the end of its start-up, and its waits serve
    // the event loop, so the server answers before then. Requests are taken
    // only on a turn of the event loop: called right after startWebServer,
    // with no turn between, no request is answered 404 for a page on its way.
    void runPluginStartUp(const std::function<void()> &startUp);
    bool pluginStarting() const { return m_pluginStarting; }
    // The users who may sign in to the web pages (Config/users.ini).
    UserStore &users() { return m_users; }
    // What runs a menu entry chosen on the index page.
    void setMenuSelector(WebServer::MenuSelector selector);
    // Stops the web server: no more connections, the requests in service
    // answered 503, the key derivations cancelled. Called first at a stop,
    // so no page is served while the plug-in shuts down; shutdown() does it
    // too.
    void stopWebServer();
    // At the end of the run: no more requests (those in service get 503, the
    // key derivations are cancelled), no more events to plug-ins, then the
    // devices and pending settings saved ("Host state saved"). Returns false
    // when they could not be saved.
    bool shutdown();
    bool save() { return m_devices.save(); }
    // Test seam: the clock that decides when deferred device values and
    // settings are due.
    void setClock(const std::function<QDateTime()> &now);

    // The plug-in whose forms the events page shows, whose actions events
    // run and whose devices take commands (ExecX10 and /stat hand them to
    // its SetIO on the next turn of the event loop).
    void setEventPlugin(EventPlugin *plugin) { m_runner.setPlugin(plugin); }
    EventStore &eventStore() { return m_eventStore; }
    EventRunner &eventRunner() { return m_runner; }

    DeviceStore &devices() { return m_devices; }
    IniStore &ini() { return m_ini; }
    HostEvents &events() { return m_events; }
    HostLog &log() { return m_log; }
    const WebRegistry &web() const { return m_web; }
    quint16 webPort() const { return m_server ? m_server->port() : 0; }
    WebServer *webServer() { return m_server.get(); }

    // HsApplication
    QString GetIniSetting(const QString &section, const QString &key, const QString &def, const QString &file) override;
    QString GetIniSection(const QString &section, const QString &file) override;
    QString GetIniSectionNow(const QString &section, const QString &file) override;
    void SaveIniSetting(const QString &section, const QString &key, const QString &value, const QString &file) override;
    void ClearIniSection(const QString &section, const QString &file) override;
    void SaveIniBatch(const QString &file, const QList<IniEdit> &edits) override;
    void SaveIniDerived(const QString &section, const QString &key, const IniDerive &make,
                        const QString &file) override;
    QString IniWriteFailure(const QString &file) override;
    QString WritePendingNow() override;
    void BeginSaveBatch() override;
    void EndSaveBatch() override;
    void SaveIniSettingLater(const QString &section, const QString &key, const QString &value,
                             const QString &file) override;
    QString StringItem(const QString &text, int index, const QString &separator) override;
    void writelog(const QString &source, const QString &text) override;
    QString GetAppPath() override { return m_root; }
    QString Version() override { return QStringLiteral("2.5.0.0"); }
    QObject *GetPlugins(const QString &name) override;
    QString DeviceString(const QString &code) override { return m_devices.deviceString(code); }
    void SetDeviceString(const QString &code, const QString &text) override { m_devices.setString(code, text); }
    qint32 DeviceValue(const QString &code) override { return m_devices.deviceValue(code); }
    void SetDeviceValue(const QString &code, qint32 value) override { m_devices.setValue(code, value); }
    int DeviceStatus(const QString &code) override { return m_devices.status(code); }
    void setdevicestatus(const QString &code, int status) override { m_devices.setStatus(code, status); }
    QDateTime devicelastchange(const QString &code) override { return m_devices.lastChange(code); }
    void SetDeviceLastChange(const QString &code, const QDateTime &when) override { m_devices.setLastChange(code, when); }
    bool isOn(const QString &code) override { return m_devices.status(code) == 2; }
    bool isOff(const QString &code) override { return m_devices.status(code) == 3; }
    // "on" or "off": a device of the event plug-in gets the command through
    // its SetIO, any other device the status at once.
    void ExecX10NoLog(const QString &code, const QString &command) override;
    void ExecX10(const QString &code, const QString &command) override;
    // Events of Config/events.json (eventstore.h, eventrunner.h).
    // GetEventList gives each event's first action as pi_Actions.
    QString GetLastEvent() override { return m_runner.lastEvent(); }
    void TriggerEvent(const QString &name) override;
    QList<EventRecord> GetEventList() override;
    // No script engine: a script run is noted in the host log and nothing
    // runs, except the plug-in's action-list script "VorlantaActions.vb",
    // whose work the host does itself (writeActionList).
    void Run(const QString &scriptFile) override;
    void DeviceValuesAdd(const QString &code, const QString &values, bool replace) override;
    // A plain page head with the title; sunrise and sunset of today at the
    // Latitude and Longitude (degrees West, minus for East, api/location.h) of settings.ini (empty texts without them, or
    // where the sun does not rise or set); the time since the host started.
    QString GetPageHeader(const QString &title, const QString &, const QString &, bool, bool, bool, bool,
                          bool) override;
    QString sunrise() override;
    QString sunset() override;
    QString SystemUpTime() override;
    int EventCount() override { return int(m_eventStore.events().size()); }
    std::unique_ptr<EventEnumerator> GetEventEnumerator() override;
    int DeviceCount() override { return m_devices.count(); }
    DevicePtr GetDevice(double position) override;
    int NewDevice(const QString &name) override;
    int DeviceExists(const QString &code) override { return m_devices.positionOf(code); }
    DevicePtr GetDeviceByRef(int ref) override { return m_devices.deviceByRef(ref); }
    int NewDeviceRef(const QString &name) override { return m_devices.newDevice(name); }
    int DeviceExistsRef(const QString &code) override { return m_devices.refOf(code); }
    std::unique_ptr<DeviceEnumerator> GetDeviceEnumerator() override { return m_devices.enumerator(); }
    void DeleteDevice(int ref) override { m_devices.deleteDevice(ref); }
    void RegisterEventCB(int eventMask, HostEventSink *sink) override;
    void RegisterLinkEx(WebLink *link, const QString &pluginName) override;
    void RegisterConfigLink(WebLink *link, const QString &pluginName) override;
    void RegisterLink(WebLink *link) override;
    void RegisterPage(const QString &path, PageHandler *handler) override;

    // HostCallback
    HsApplication *GetHSIface() override { return this; }
    int GetNextFreeIOCode() override { return m_devices.nextFreeHouseCode(); }
    void ForceFront(quintptr) override {}
    void RegisterMenu(const QString &pluginName, const QString &itemText) override;
    void UnregisterMenus(const QString &pluginName) override;
    // Queues the enabled events with exactly this trigger string.
    void CheckTrigger(const QString &trigger) override;

private:
    void note(const QString &text) { m_log.write(QStringLiteral("Vorlanta Host"), text); }
    bool saveState();
    void writeActionList();
    void takeLock();
    void checkSettingsReadable();
    void addLink(WebLink *link, const QString &pluginName, WebRegistry::LinkKind kind);
    bool isPortSetting(const QString &section, const QString &key, const QString &file) const;
    QString sunTime(bool rising);
    quint16 wantedPort(std::optional<quint16> port);
    WebServerSetup webSetup();
    QByteArray readTlsFile(const QString &key);
    int intSetting(const QString &key, int def, int min, int max);

    LocalZone m_zone; // first: every member after it reads local times
    QString m_root;
    HostLog m_log;
    IniStore m_ini;
    HostEvents m_events;
    DeviceStore m_devices;
    EventStore m_eventStore;
    EventRunner m_runner;
    EventsPage m_eventsPage;
    WebRegistry m_web;
    UserStore m_users;
    WebServer::MenuSelector m_menuSelector;
    std::unique_ptr<WebServer> m_server;
    std::optional<quint16> m_portOverride;
    bool m_pluginStarting = false;
    QElapsedTimer m_upTime;
    std::unique_ptr<QLockFile> m_lock;
    QTimer m_iniRetry; // writes settings a failed write left pending, and deferred ones when due
    int m_saveBatches = 0; // open save batches
};

} // namespace host
