#pragma once
// An in-memory host for plug-in tests. INI files, devices and the log live in
// memory; every call is recorded so tests can check what the plug-in did.
// Section and key names match regardless of letter case, as on the real host.

#include "platform/host/api/hostapi.h"
#include "platform/host/api/pagehead.h"

#include <QMap>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class FakeDevice;

class FakeHost : public host::HsApplication, public host::HostCallback
{
public:
    struct LogLine { QString source; QString text; };

    explicit FakeHost(const QString &appPath = QStringLiteral("/tmp/vorlanta-fake"),
                      const QString &version = QStringLiteral("2.5.0.0"));
    ~FakeHost() override;

    // What the test inspects or arranges.
    std::vector<LogLine> log;
    QStringList menus;                        // "plugin|item"
    std::vector<host::WebLink *> links;
    QMap<QString, host::PageHandler *> pages;
    host::HostEventSink *eventSink = nullptr;
    int eventMask = 0;
    int nextFreeCode = '[';
    bool failDeviceCalls = false;             // every device call throws HostError
    bool failStringWrites = false;            // SetDeviceString throws HostError
    // When set, a string write that changes the string moves the device's
    // last change to this clock's time, as the embedded host does.
    std::function<QDateTime()> stringChangeClock;
    QString appPath;
    QString version;

    QStringList savedIni;                     // "file|section|key=value" of every SaveIniSetting
    QStringList failingIniKeys;               // GetIniSetting of these keys (any case) throws HostError

    bool logged(const QString &text) const;   // some line contains text
    // Adds an entry as a file on disk may hold it: a repeated key is kept
    // as a second entry (GetIniSetting then finds the first).
    void appendIniEntry(const QString &file, const QString &section, const QString &key, const QString &value);
    void setIni(const QString &file, const QString &section, const QString &key, const QString &value);
    QString ini(const QString &file, const QString &section, const QString &key) const;
    int addDevice(const QString &code, const QString &name = QString(),
                  const QString &interfaceName = QStringLiteral("Vorlanta"));
    FakeDevice *device(const QString &code) const;
    int deviceTotal() const { return int(m_devices.size()); }

    // hs: settings
    QString GetIniSetting(const QString &section, const QString &key, const QString &def,
                          const QString &file) override;
    QString GetIniSection(const QString &section, const QString &file) override;
    void SaveIniSetting(const QString &section, const QString &key, const QString &value,
                        const QString &file) override;
    void ClearIniSection(const QString &section, const QString &file) override;
    QString StringItem(const QString &text, int index, const QString &separator) override;
    // hs: general
    void writelog(const QString &source, const QString &text) override;
    QString GetAppPath() override { return appPath; }
    QString Version() override { return version; }
    QObject *GetPlugins(const QString &) override { return nullptr; }
    // hs: devices by code
    QString DeviceString(const QString &code) override;
    void SetDeviceString(const QString &code, const QString &text) override;
    qint32 DeviceValue(const QString &code) override;
    void SetDeviceValue(const QString &code, qint32 value) override;
    int DeviceStatus(const QString &code) override;
    void setdevicestatus(const QString &code, int status) override;
    QDateTime devicelastchange(const QString &code) override;
    void SetDeviceLastChange(const QString &code, const QDateTime &when) override;
    bool isOn(const QString &code) override { return DeviceStatus(code) == 2; }
    bool isOff(const QString &code) override { return DeviceStatus(code) == 3; }
    void ExecX10NoLog(const QString &code, const QString &command) override;
    // ExecX10 switches like ExecX10NoLog and records "code|command".
    QStringList execX10;
    void ExecX10(const QString &code, const QString &command) override;
    // hs: events
    QString lastEvent;           // what GetLastEvent answers
    bool failGetLastEvent = false; // GetLastEvent throws HostError
    QStringList triggeredEvents; // names passed to TriggerEvent
    QString GetLastEvent() override;
    void TriggerEvent(const QString &name) override { triggeredEvents << name; }
    QList<host::EventRecord> events;            // what GetEventList answers
    QStringList ranScripts;                     // files passed to Run
    std::function<void(const QString &)> onRun; // what a script run does meanwhile
    QList<host::EventRecord> GetEventList() override;
    void Run(const QString &scriptFile) override;
    // Sets or extends the value list of a known device; HostError otherwise.
    void DeviceValuesAdd(const QString &code, const QString &values, bool replace) override;
    // hs: web
    QString sunriseText, sunsetText, upTimeText; // what sunrise, sunset and SystemUpTime answer
    QStringList pageHeaderTitles;                // titles passed to GetPageHeader
    QString GetPageHeader(const QString &title, const QString &, const QString &, bool, bool, bool, bool,
                          bool) override
    {
        pageHeaderTitles << title;
        // Like the host's own header, it carries the phone head lines.
        return QStringLiteral("<host header>") + title + host::pluginPageHead();
    }
    QString sunrise() override { return sunriseText; }
    QString sunset() override { return sunsetText; }
    QString SystemUpTime() override { return upTimeText; }
    // countChangedOnce: the enumerator over `events` reports one change at
    // its first step (another pass follows).
    bool failEventCount = false;   // EventCount throws HostError
    int eventCountOverride = -1;   // >= 0: what EventCount answers instead of events.size()
    bool noEventEnumerator = false; // GetEventEnumerator answers nullptr
    bool countChangedOnce = false;
    QStringList checkedTriggers;    // texts passed to the callback's CheckTrigger
    void addEvent(const QString &name, const QString &trigName, const QString &trigger,
                  const QString &actions = QString());
    int EventCount() override;
    std::unique_ptr<host::EventEnumerator> GetEventEnumerator() override;
    // hs: device records
    int DeviceCount() override { return int(m_devices.size()); }
    host::DevicePtr GetDevice(double position) override;
    int NewDevice(const QString &name) override;
    int DeviceExists(const QString &code) override;
    host::DevicePtr GetDeviceByRef(int ref) override;
    int NewDeviceRef(const QString &name) override;
    int DeviceExistsRef(const QString &code) override;
    std::unique_ptr<host::DeviceEnumerator> GetDeviceEnumerator() override;
    void DeleteDevice(int ref) override;
    // hs: registration
    void RegisterEventCB(int mask, host::HostEventSink *sink) override { eventMask = mask; eventSink = sink; }
    void RegisterLinkEx(host::WebLink *link, const QString &) override { links.push_back(link); }
    void RegisterConfigLink(host::WebLink *link, const QString &) override { links.push_back(link); }
    void RegisterLink(host::WebLink *link) override { links.push_back(link); }
    void RegisterPage(const QString &path, host::PageHandler *handler) override { pages.insert(path, handler); }
    // callback object
    host::HsApplication *GetHSIface() override { return this; }
    int GetNextFreeIOCode() override;
    void ForceFront(quintptr) override {}
    void RegisterMenu(const QString &plugin, const QString &item) override { menus << plugin + '|' + item; }
    void UnregisterMenus(const QString &plugin) override
    {
        menus.removeIf([&](const QString &m) { return m.startsWith(plugin + '|'); });
    }
    void CheckTrigger(const QString &trigger) override { checkedTriggers << trigger; }

private:
    struct Entry { QString key; QString value; };
    struct Section { QString name; std::vector<Entry> entries; };
    using IniFile = std::vector<Section>;

    Section *findSection(const QString &file, const QString &section, bool create);
    std::shared_ptr<FakeDevice> byCode(const QString &code) const;
    void checkFail() const;

    QMap<QString, IniFile> m_ini; // file name in lower case
    std::vector<std::shared_ptr<FakeDevice>> m_devices;
    int m_nextRef = 1;
};

class FakeDevice : public host::DeviceClass
{
public:
    int refValue = 0;
    QString hcValue, dcValue, name, location, iface, typeString, string;
    QString iomiscValue, values;
    qint32 miscValue = 0, iotypeValue = 0, value = 0;
    int status = 3;
    QDateTime lastChange;

    int ref() const override { return refValue; }
    QString hc() const override { return hcValue; }
    void setHc(const QString &v) override { hcValue = v; }
    QString DC() const override { return dcValue; }
    void setDC(const QString &v) override { dcValue = v; }
    QString Name() const override { return name; }
    void setName(const QString &v) override { name = v; }
    QString Location() const override { return location; }
    void setLocation(const QString &v) override { location = v; }
    QString Interface() const override { return iface; }
    void setInterface(const QString &v) override { iface = v; }
    QString dev_type_string() const override { return typeString; }
    void setDev_type_string(const QString &v) override { typeString = v; }
    qint32 misc() const override { return miscValue; }
    void setMisc(qint32 v) override { miscValue = v; }
    qint32 iotype() const override { return iotypeValue; }
    void setIotype(qint32 v) override { iotypeValue = v; }
    QString iomisc() const override { return iomiscValue; }
    void setIomisc(const QString &v) override { iomiscValue = v; }
    QString Values() const override { return values; }
    void setValues(const QString &v) override { values = v; }
};
