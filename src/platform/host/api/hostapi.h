#pragma once
// The home-automation host as the plug-in sees it: the application object
// `hs`, the callback object handed to RegisterCallback, device records and
// their enumerator, the event sink and web link objects.
//
// Contract relied on by the plug-in:
// - INI section and key names match regardless of letter case; values come
//   back byte for byte (quotes included); GetIniSection joins "key=value"
//   entries with the character of code 0.
// - Device codes are the house-code character followed by the unit number.
// - Device status 2 is on, 3 is off. Values are whole numbers.
// - A failing call throws platform::HostError.
//
// The embedded host (src/platform/host) implements these; tests use fakes.

#include "platform/errors.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace host {

// One device record of the host. Getters and setters act on the host's own
// record at once (the host persists it).
class DeviceClass
{
public:
    virtual ~DeviceClass() = default;
    virtual int ref() const = 0;
    virtual QString hc() const = 0;
    virtual void setHc(const QString &v) = 0;
    virtual QString DC() const = 0;
    virtual void setDC(const QString &v) = 0;
    virtual QString Name() const = 0;
    virtual void setName(const QString &v) = 0;
    virtual QString Location() const = 0;
    virtual void setLocation(const QString &v) = 0;
    virtual QString Interface() const = 0;
    virtual void setInterface(const QString &v) = 0;
    virtual QString dev_type_string() const = 0;
    virtual void setDev_type_string(const QString &v) = 0;
    virtual qint32 misc() const = 0;
    virtual void setMisc(qint32 v) = 0;
    virtual qint32 iotype() const = 0;
    virtual void setIotype(qint32 v) = 0;
    // The misc text; an action status device keeps its event's name here.
    virtual QString iomisc() const = 0;
    virtual void setIomisc(const QString &v) = 0;
    // A thermostat's value list: entries separated by the character of
    // code 1, each the text to show, the character of code 2 and host data.
    // Hosts without value lists throw HostError.
    virtual QString Values() const { throw platform::HostError(QStringLiteral("Values: not supported")); }
    virtual void setValues(const QString &) { throw platform::HostError(QStringLiteral("Values: not supported")); }
    // hc & DC
    QString code() const { return hc() + DC(); }
};
using DevicePtr = std::shared_ptr<DeviceClass>;

// One event of the host as GetEventList reports it.
struct EventRecord
{
    QString Name;
    QString pi_trig_name;
    QString pi_trigger;
    QString pi_Actions;
};

// Walks the host's devices (newer hosts).
class DeviceEnumerator
{
public:
    virtual ~DeviceEnumerator() = default;
    virtual bool Finished() const = 0;
    virtual bool CountChanged() const = 0;
    virtual DevicePtr GetNext() = 0;
};

// Walks the host's events (newer hosts). GetNext answers nothing where the
// host has no event object to give.
class EventEnumerator
{
public:
    virtual ~EventEnumerator() = default;
    virtual bool Finished() const = 0;
    virtual bool CountChanged() const = 0;
    virtual std::optional<EventRecord> GetNext() = 0;
};

// Receiver of host events registered with RegisterEventCB. parms[0] is the
// event type; the rest depend on it. Type 4 (status change): parms[1] the
// unit, parms[2] the house code, parms[3] the new status, parms[4] the old.
// Type 64 (string change): parms[1] the device code, parms[2] the new text.
class HostEventSink
{
public:
    virtual ~HostEventSink() = default;
    virtual void HSEvent(const QVariantList &parms) = 0;
};

// The host's web request of one page call.
class WebRequest
{
public:
    virtual ~WebRequest() = default;
    virtual QString Form(const QString &name) const = 0;           // posted field, empty when absent
    virtual QStringList FormKeys() const = 0;                       // posted field names in order
    virtual QString QueryString(const QString &name) const = 0;    // query key, empty when absent
    virtual QString QueryStringRaw() const = 0;                     // the whole query text
    virtual QString ServerVariables(const QString &name) const = 0; // e.g. "REMOTE_ADDR", "LOGON_USER", "URL"
};

// The host's web response of one page call.
class WebResponse
{
public:
    virtual ~WebResponse() = default;
    virtual void SetHeader(const QByteArray &name, const QByteArray &value) = 0;
    virtual void SetContentType(const QByteArray &type) = 0;
    virtual void Redirect(const QString &url) = 0;
};

// A link object published through RegisterLinkEx / RegisterConfigLink /
// RegisterLink: the host shows linktext in its menu and calls GenPage when
// the browser asks for `link`.
class WebLink
{
public:
    virtual ~WebLink() = default;
    QString link;
    QString linktext;
    QString page_title;
    virtual QString GenPage(const QString &lnk, const WebRequest *request) = 0;
};

// Page handler of the plug-in for "/Temperature.asp" and friends: the host's
// web server hands it every request under the path it was registered for.
class PageHandler
{
public:
    virtual ~PageHandler() = default;
    virtual QString HandlePage(const QString &path, WebRequest &request, WebResponse &response) = 0;
    // A request the plug-in cannot serve now (it would rebuild state that
    // code waiting below it holds) is held: HoldPage returns Held and keeps
    // `serve`, which it calls once the request may be served; the host then
    // calls HandlePage and answers. ServeNow: HandlePage follows at once.
    // Full: too many requests are held already; this one is refused (503
    // with Retry-After) and nothing of it is applied.
    enum class Hold { ServeNow, Held, Full };
    virtual Hold HoldPage(const QString &path, const WebRequest &request, std::function<void()> serve)
    {
        Q_UNUSED(path);
        Q_UNUSED(request);
        Q_UNUSED(serve);
        return Hold::ServeNow;
    }
    // The address of the page whose form a refused post (Full) came from,
    // for the refusal's way back to it: the request's own path unless the
    // handler knows the page better (a form that names its page in a
    // posted field).
    virtual QString FormAddress(const QString &path, const WebRequest &request)
    {
        Q_UNUSED(request);
        return path;
    }
};

// One step of a batch of INI edits (HsApplication::SaveIniBatch).
struct IniEdit
{
    // RemoveKey takes one entry out by its key, every line of it, and
    // leaves the rest of the section as the file holds it when the edit is
    // put in: taking an entry out never writes the others back from an
    // earlier read, which would undo a hand edit made since.
    enum class Kind { ClearSection, Save, RemoveKey };
    Kind kind = Kind::Save;
    QString section;
    QString key;   // Save and RemoveKey
    QString value; // Save only
    // Save only, when set: the value is made from the entry's stored text
    // (nothing: no entry) each time the edit is put into the file, and
    // nothing made leaves the entry as it is (HsApplication::SaveIniDerived).
    std::function<std::optional<QString>(const std::optional<QString> &stored)> derive;

    static IniEdit clear(const QString &section) { return {Kind::ClearSection, section, {}, {}, {}}; }
    static IniEdit save(const QString &section, const QString &key, const QString &value)
    {
        return {Kind::Save, section, key, value, {}};
    }
    static IniEdit remove(const QString &section, const QString &key) { return {Kind::RemoveKey, section, key, {}, {}}; }
};

// The application object `hs`.
class HsApplication
{
public:
    virtual ~HsApplication() = default;

    // Settings (files under the host's Config folder).
    virtual QString GetIniSetting(const QString &section, const QString &key, const QString &def,
                                  const QString &file) = 0;
    virtual QString GetIniSection(const QString &section, const QString &file) = 0;
    // The section as the file holds it this moment, for a write that puts
    // its fields into entries someone may have edited: a host that reads
    // an edit only once its notice has come looks at the disk first. This
    // plain form is GetIniSection.
    virtual QString GetIniSectionNow(const QString &section, const QString &file)
    {
        return GetIniSection(section, file);
    }
    virtual void SaveIniSetting(const QString &section, const QString &key, const QString &value,
                                const QString &file) = 0;
    virtual void ClearIniSection(const QString &section, const QString &file) = 0;
    // Clears, saves and removals of one file in order, as one change: a host
    // that can replaces the file once, so a failure leaves it whole, old or
    // new, and takes an entry out at the moment it writes. This plain form
    // applies them one by one, a removal as the section cleared and written
    // back from the file as it stands then.
    virtual void SaveIniBatch(const QString &file, const QList<IniEdit> &edits)
    {
        for (const IniEdit &e : edits) {
            if (e.kind == IniEdit::Kind::ClearSection)
                ClearIniSection(e.section, file);
            else if (e.kind == IniEdit::Kind::Save)
                SaveIniSetting(e.section, e.key, e.value, file);
            else
                removeByRewrite(e.section, e.key, file);
        }
    }
    // Puts into an entry a value made from its stored text (`make` gets the
    // text, nothing when the file has no such entry, and answers the new
    // text, or nothing to leave the entry as it is): for the service's own
    // fields of an entry a person may edit meanwhile. A host that reads an
    // edit made while it writes (between its look at the file and the
    // file's replacement) makes the value again from the edited text; this
    // plain form makes it once from the section as the file holds it now.
    using IniDerive = std::function<std::optional<QString>(const std::optional<QString> &stored)>;
    virtual void SaveIniDerived(const QString &section, const QString &key, const IniDerive &make,
                                const QString &file)
    {
        std::optional<QString> stored;
        for (const QString &entry : GetIniSectionNow(section, file).split(QChar(0))) {
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            if (eq > 0 && entry.left(eq).trimmed().compare(key.trimmed(), Qt::CaseInsensitive) == 0) {
                stored = entry.mid(eq + 1);
                break;
            }
        }
        if (const std::optional<QString> value = make(stored))
            SaveIniSetting(section, key, *value, file);
    }
    // A setting the plug-in rewrites as it runs (a counter's history, an
    // output's last state): read back at once, on disk within about a
    // minute or at shutdown. A host that can defers the write; this plain
    // form saves at once.
    virtual void SaveIniSettingLater(const QString &section, const QString &key, const QString &value,
                                     const QString &file)
    {
        SaveIniSetting(section, key, value, file);
    }
    // The index-th field of text (counting from 1), empty when there is none.
    virtual QString StringItem(const QString &text, int index, const QString &separator) = 0;

    // General.
    virtual void writelog(const QString &source, const QString &text) = 0;
    virtual QString GetAppPath() = 0;
    virtual QString Version() = 0;
    virtual QObject *GetPlugins(const QString &name) = 0;

    // Devices by code.
    virtual QString DeviceString(const QString &code) = 0;
    virtual void SetDeviceString(const QString &code, const QString &text) = 0;
    virtual qint32 DeviceValue(const QString &code) = 0;
    virtual void SetDeviceValue(const QString &code, qint32 value) = 0;
    virtual int DeviceStatus(const QString &code) = 0;
    virtual void setdevicestatus(const QString &code, int status) = 0;
    virtual QDateTime devicelastchange(const QString &code) = 0;
    virtual void SetDeviceLastChange(const QString &code, const QDateTime &when) = 0;
    virtual bool isOn(const QString &code) = 0;
    virtual bool isOff(const QString &code) = 0;
    virtual void ExecX10NoLog(const QString &code, const QString &command) = 0;
    // The same device command, noted in the host log. Hosts without it
    // throw HostError.
    virtual void ExecX10(const QString &code, const QString &command)
    {
        throw platform::HostError(QStringLiteral("ExecX10 %1 %2: not supported").arg(code, command));
    }

    // Events. GetLastEvent: the name of the event being run ("" when none);
    // TriggerEvent runs the event of that name. Hosts without events throw
    // HostError.
    virtual QString GetLastEvent() { throw platform::HostError(QStringLiteral("GetLastEvent: no events")); }
    virtual void TriggerEvent(const QString &name)
    {
        throw platform::HostError(QStringLiteral("TriggerEvent %1: no events").arg(name));
    }
    // Every event of the host, in the host's order.
    virtual QList<EventRecord> GetEventList()
    {
        throw platform::HostError(QStringLiteral("GetEventList: no events"));
    }
    // Starts a script of the host's script folder by file name; the host
    // runs it on its own and the call returns at once.
    virtual void Run(const QString &scriptFile)
    {
        throw platform::HostError(QStringLiteral("Run %1: no scripts").arg(scriptFile));
    }
    // Gives the device a value list (see DeviceClass::Values); `replace`
    // drops the list it had, otherwise the entries are appended.
    virtual void DeviceValuesAdd(const QString &code, const QString &values, bool replace)
    {
        Q_UNUSED(values);
        Q_UNUSED(replace);
        throw platform::HostError(QStringLiteral("DeviceValuesAdd %1: no value lists").arg(code));
    }

    // Web. The host's page header (HTML from the document start to the
    // page content) for a title; the texts of today's sunrise and sunset and
    // of the time the host has been running. Hosts without them throw
    // HostError.
    virtual QString GetPageHeader(const QString &title, const QString &, const QString &, bool, bool, bool,
                                  bool, bool)
    {
        throw platform::HostError(QStringLiteral("GetPageHeader %1: no page header").arg(title));
    }
    virtual QString sunrise() { throw platform::HostError(QStringLiteral("sunrise: not supported")); }
    virtual QString sunset() { throw platform::HostError(QStringLiteral("sunset: not supported")); }
    virtual QString SystemUpTime() { throw platform::HostError(QStringLiteral("SystemUpTime: not supported")); }
    // The number of the host's events and an enumerator over them (newer
    // hosts; nullptr when the host has none to give).
    virtual int EventCount() { throw platform::HostError(QStringLiteral("EventCount: no events")); }
    virtual std::unique_ptr<EventEnumerator> GetEventEnumerator()
    {
        throw platform::HostError(QStringLiteral("GetEventEnumerator: no events"));
    }

    // Device records, older calls (1-based positions).
    virtual int DeviceCount() = 0;
    virtual DevicePtr GetDevice(double position) = 0;
    virtual int NewDevice(const QString &name) = 0;
    virtual int DeviceExists(const QString &code) = 0;
    // Device records, newer calls (references).
    virtual DevicePtr GetDeviceByRef(int ref) = 0;
    virtual int NewDeviceRef(const QString &name) = 0;
    virtual int DeviceExistsRef(const QString &code) = 0;
    virtual std::unique_ptr<DeviceEnumerator> GetDeviceEnumerator() = 0;
    virtual void DeleteDevice(int ref) = 0;

    // Registration.
    virtual void RegisterEventCB(int eventMask, HostEventSink *sink) = 0;
    virtual void RegisterLinkEx(WebLink *link, const QString &pluginName) = 0;
    virtual void RegisterConfigLink(WebLink *link, const QString &pluginName) = 0;
    virtual void RegisterLink(WebLink *link) = 0;
    // Pages of the plug-in itself ("/Temperature.asp", ...).
    virtual void RegisterPage(const QString &path, PageHandler *handler) = 0;
private:
    void removeByRewrite(const QString &section, const QString &key, const QString &file)
    {
        const QStringList entries = GetIniSectionNow(section, file).split(QChar(0), Qt::SkipEmptyParts);
        ClearIniSection(section, file);
        QStringList written;
        for (const QString &entry : entries) {
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            const QString name = entry.left(eq).trimmed();
            if (eq <= 0 || name.compare(key.trimmed(), Qt::CaseInsensitive) == 0
                || written.contains(name, Qt::CaseInsensitive))
                continue;
            written << name;
            SaveIniSetting(section, name, entry.mid(eq + 1).trimmed(), file);
        }
    }
};

// The callback object given to RegisterCallback.
class HostCallback
{
public:
    virtual ~HostCallback() = default;
    virtual HsApplication *GetHSIface() = 0;
    // Character code of a house code that no device of the host uses yet.
    virtual int GetNextFreeIOCode() = 0;
    virtual void ForceFront(quintptr windowHandle) = 0;
    virtual void RegisterMenu(const QString &pluginName, const QString &itemText) = 0;
    // Withdraws every menu item the plug-in registered, so that it can
    // register them anew, in their order, when they changed (a trend group
    // added or removed); the host's pages stop offering them at once. Hosts
    // without it throw HostError.
    virtual void UnregisterMenus(const QString &pluginName)
    {
        throw platform::HostError(QStringLiteral("UnregisterMenus %1: menu items cannot be withdrawn").arg(pluginName));
    }
    // Runs the host's events whose plug-in trigger is exactly this trigger
    // string (a plug-in's trigger fired).
    virtual void CheckTrigger(const QString &trigger)
    {
        throw platform::HostError(QStringLiteral("CheckTrigger: no events for ") + trigger);
    }
};

// Host event types the plug-in registers for.
enum EventType : int {
    EvStatusChange = 4,  // device status changed
    EvStringChange = 64, // device string changed
};

} // namespace host
