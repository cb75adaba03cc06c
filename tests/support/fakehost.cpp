/*
 * An in-memory host for tests: INI files, devices, events, script runs and log lines are kept in
 * containers, and switches make chosen calls throw platform::HostError. INI reads and writes meet
 * in findSection, which ignores the case of file and section names and keeps sections in the order
 * they were added. Device calls that take a code go through byCode or a loop of their own, after
 * checkFail has had its chance to throw. A device is also known by its 1-based position in
 * m_devices, which shifts when an earlier one is deleted, and by a reference number, which stays
 * with it.
 */
#include "support/fakehost.h"

#include <stdexcept>

FakeHost::FakeHost(const QString &appPath_, const QString &version_)
    : appPath(appPath_), version(version_)
{
}

FakeHost::~FakeHost() = default;

bool FakeHost::logged(const QString &text) const
{
    for (const auto &l : log)
        if (l.text.contains(text))
            return true;
    return false;
}

FakeHost::Section *FakeHost::findSection(const QString &file, const QString &section, bool create)
{
    // Indexing adds an empty entry for an unknown file even when create is false; create decides
    // about the section alone.
    auto &f = m_ini[file.toLower()];
    for (auto &s : f)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            return &s;
    if (!create)
        return nullptr;
    f.push_back({section, {}});
    return &f.back();
}

void FakeHost::setIni(const QString &file, const QString &section, const QString &key, const QString &value)
{
    SaveIniSetting(section, key, value, file);
}

QString FakeHost::ini(const QString &file, const QString &section, const QString &key) const
{
    // The cast is needed because findSection may insert; with create false it adds no section, so
    // what a test can read stays the same.
    if (const Section *s = const_cast<FakeHost *>(this)->findSection(file, section, false))
        for (const auto &e : s->entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0)
                return e.value;
    return QString();
}

// Appends without looking for the key, so a section can hold it twice: GetIniSetting then returns
// the first value, while GetIniSection lists both. Unlike setIni, it leaves no line in savedIni.
void FakeHost::appendIniEntry(const QString &file, const QString &section, const QString &key, const QString &value)
{
    findSection(file, section, true)->entries.push_back({key, value});
}

QString FakeHost::GetIniSetting(const QString &section, const QString &key, const QString &def, const QString &file)
{
    // Tested before the lookup, so a failing key throws even when it isn't stored. The message
    // reads the value through ini(), which skips this test.
    if (failingIniKeys.contains(key, Qt::CaseInsensitive)) {
        // A verbose host error: it names the key and what it found.
        throw platform::HostError(QStringLiteral("cannot read %1=%2").arg(key, ini(file, section, key)));
    }
    if (const Section *s = findSection(file, section, false))
        for (const auto &e : s->entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0)
                return e.value;
    return def;
}

// Entries a=1 and b=2 come back as a=1, a NUL, b=2, with no NUL at the end. A missing section and
// an empty one both give an empty string.
QString FakeHost::GetIniSection(const QString &section, const QString &file)
{
    QStringList parts;
    if (const Section *s = findSection(file, section, false))
        for (const auto &e : s->entries)
            parts << e.key + '=' + e.value;
    return parts.join(QChar(0));
}

void FakeHost::SaveIniSetting(const QString &section, const QString &key, const QString &value, const QString &file)
{
    savedIni << file + '|' + section + '|' + key + '=' + value;
    Section *s = findSection(file, section, true);
    // Overwrites the first entry whose key matches in any case, keeping its place and the key's
    // first spelling.
    for (auto &e : s->entries)
        if (e.key.compare(key, Qt::CaseInsensitive) == 0) {
            e.value = value;
            return;
        }
    s->entries.push_back({key, value});
}

void FakeHost::ClearIniSection(const QString &section, const QString &file)
{
    // The section itself stays, so later entries go back into its old place in the file.
    if (Section *s = findSection(file, section, false))
        s->entries.clear();
}

QString FakeHost::StringItem(const QString &text, int index, const QString &separator)
{
    const QStringList parts = text.split(separator);
    // The index counts from 1: in "a,b,c" split at commas, 2 gives "b", while 0 and 4 give an
    // empty string. Empty parts count too, so item 3 of "a,,c" is "c".
    return index >= 1 && index <= parts.size() ? parts[index - 1] : QString();
}

void FakeHost::writelog(const QString &source, const QString &text)
{
    log.push_back({source, text});
}

QString FakeHost::GetLastEvent()
{
    if (failGetLastEvent)
        throw platform::HostError(QStringLiteral("GetLastEvent failed"));
    return lastEvent;
}

void FakeHost::addEvent(const QString &name, const QString &trigName, const QString &trigger, const QString &actions)
{
    events.append(host::EventRecord{name, trigName, trigger, actions});
}

int FakeHost::EventCount()
{
    if (failEventCount)
        throw platform::HostError(QStringLiteral("EventCount failed"));
    // An override of 0 or more lets a test report a count that disagrees with the events; a
    // negative one means the real count.
    return eventCountOverride >= 0 ? eventCountOverride : int(events.size());
}

namespace {

// Walks its own copy of the events, so those added after its creation don't appear. Reading past
// the end throws std::logic_error, which exposes a caller that skipped Finished().
class FakeEventEnumerator : public host::EventEnumerator
{
public:
    FakeEventEnumerator(QList<host::EventRecord> events, bool changeOnce)
        : m_events(std::move(events)), m_changeOnce(changeOnce)
    {
    }
    bool Finished() const override { return m_pos >= size_t(m_events.size()); }
    // True until the first GetNext. Each new enumerator starts at position 0, so it reports the
    // change again if the flag is still set.
    bool CountChanged() const override { return m_changeOnce && m_pos == 0; }
    std::optional<host::EventRecord> GetNext() override
    {
        if (m_pos >= size_t(m_events.size()))
            throw std::logic_error("FakeHost: GetNext past the end of the events");
        return m_events.at(m_pos++);
    }

private:
    QList<host::EventRecord> m_events;
    bool m_changeOnce;
    size_t m_pos = 0;
};

} // namespace

std::unique_ptr<host::EventEnumerator> FakeHost::GetEventEnumerator()
{
    if (noEventEnumerator)
        return nullptr;
    return std::make_unique<FakeEventEnumerator>(events, countChangedOnce);
}

void FakeHost::checkFail() const
{
    if (failDeviceCalls)
        throw platform::HostError(QStringLiteral("host device call failed"));
}

std::shared_ptr<FakeDevice> FakeHost::byCode(const QString &code) const
{
    checkFail();
    for (const auto &d : m_devices)
        if (d->code().compare(code, Qt::CaseInsensitive) == 0)
            return d;
    return nullptr;
}

// The pointer doesn't own the device: it is good while m_devices or another shared pointer holds
// it. Null for an unknown code.
FakeDevice *FakeHost::device(const QString &code) const
{
    return byCode(code).get();
}

int FakeHost::addDevice(const QString &code, const QString &name, const QString &interfaceName)
{
    auto d = std::make_shared<FakeDevice>();
    d->refValue = m_nextRef++;
    // "A12" becomes "A" and "12"; an empty code leaves both parts empty.
    d->hcValue = code.left(1);
    d->dcValue = code.mid(1);
    d->name = name;
    d->iface = interfaceName;
    m_devices.push_back(d);
    return d->refValue;
}

QString FakeHost::DeviceString(const QString &code)
{
    auto d = byCode(code);
    return d ? d->string : QString();
}

void FakeHost::SetDeviceString(const QString &code, const QString &text)
{
    if (failStringWrites)
        throw platform::HostError(QStringLiteral("SetDeviceString failed"));
    if (auto d = byCode(code)) {
        // Compared before the assignment below: writing the same text again leaves the time of the
        // last change alone.
        if (stringChangeClock && d->string != text)
            d->lastChange = stringChangeClock();
        d->string = text;
    }
}

qint32 FakeHost::DeviceValue(const QString &code)
{
    auto d = byCode(code);
    return d ? d->value : 0;
}

void FakeHost::SetDeviceValue(const QString &code, qint32 value)
{
    if (auto d = byCode(code))
        d->value = value;
}

int FakeHost::DeviceStatus(const QString &code)
{
    auto d = byCode(code);
    return d ? d->status : 0;
}

void FakeHost::setdevicestatus(const QString &code, int status)
{
    if (auto d = byCode(code))
        d->status = status;
}

QDateTime FakeHost::devicelastchange(const QString &code)
{
    auto d = byCode(code);
    return d ? d->lastChange : QDateTime();
}

void FakeHost::SetDeviceLastChange(const QString &code, const QDateTime &when)
{
    if (auto d = byCode(code))
        d->lastChange = when;
}

void FakeHost::ExecX10NoLog(const QString &code, const QString &command)
{
    // Any command but "on", in whatever case, sets status 3.
    if (auto d = byCode(code))
        d->status = command.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0 ? 2 : 3;
}

QList<host::EventRecord> FakeHost::GetEventList()
{
    checkFail();
    return events;
}

void FakeHost::Run(const QString &scriptFile)
{
    // Recorded before the callback, which therefore already finds its script in the list.
    ranScripts << scriptFile;
    if (onRun)
        onRun(scriptFile);
}

void FakeHost::DeviceValuesAdd(const QString &code, const QString &values, bool replace)
{
    auto d = byCode(code);
    if (!d)
        throw platform::HostError(QStringLiteral("DeviceValuesAdd: no device ") + code);
    // Without replace, new values follow the old ones after a character 1; an empty list takes
    // them with no separator.
    d->values = replace || d->values.isEmpty() ? values : d->values + QChar(1) + values;
}

void FakeHost::ExecX10(const QString &code, const QString &command)
{
    // Comes before the recording, so a failed call leaves no line in execX10; a call for an
    // unknown code does leave one.
    checkFail();
    execX10 << code + u'|' + command;
    ExecX10NoLog(code, command);
}

host::DevicePtr FakeHost::GetDevice(double position)
{
    checkFail();
    // The fraction is cut off: position 2.9 becomes index 1, the second device, and 0.5 becomes
    // -1, which throws.
    const int i = int(position) - 1;
    if (i < 0 || i >= int(m_devices.size()))
        throw platform::HostError(QStringLiteral("no device at position %1").arg(position));
    return m_devices[size_t(i)];
}

int FakeHost::NewDevice(const QString &name)
{
    checkFail();
    addDevice(QString(), name, QString());
    // The new device is last, so the list's size is its 1-based position. NewDeviceRef returns the
    // reference instead.
    return int(m_devices.size());
}

int FakeHost::DeviceExists(const QString &code)
{
    checkFail();
    for (size_t i = 0; i < m_devices.size(); ++i)
        if (m_devices[i]->code().compare(code, Qt::CaseInsensitive) == 0)
            return int(i) + 1;
    return -1;
}

host::DevicePtr FakeHost::GetDeviceByRef(int ref)
{
    checkFail();
    for (const auto &d : m_devices)
        if (d->refValue == ref)
            return d;
    throw platform::HostError(QStringLiteral("no device with reference %1").arg(ref));
}

int FakeHost::NewDeviceRef(const QString &name)
{
    checkFail();
    return addDevice(QString(), name, QString());
}

int FakeHost::DeviceExistsRef(const QString &code)
{
    auto d = byCode(code);
    return d ? d->refValue : -1;
}

namespace {
// Holds shared pointers copied at the start: a device deleted during the walk stays alive and is
// still visited, and changes to a device show through. GetNext gives null at the end.
class FakeEnumerator : public host::DeviceEnumerator
{
public:
    explicit FakeEnumerator(std::vector<std::shared_ptr<FakeDevice>> devices) : m_devices(std::move(devices)) {}
    bool Finished() const override { return m_next >= m_devices.size(); }
    bool CountChanged() const override { return false; }
    host::DevicePtr GetNext() override { return Finished() ? nullptr : m_devices[m_next++]; }

private:
    std::vector<std::shared_ptr<FakeDevice>> m_devices;
    size_t m_next = 0;
};
} // namespace

std::unique_ptr<host::DeviceEnumerator> FakeHost::GetDeviceEnumerator()
{
    checkFail();
    return std::make_unique<FakeEnumerator>(m_devices);
}

void FakeHost::DeleteDevice(int ref)
{
    checkFail();
    // An unknown reference removes nothing. Later devices move down one position.
    std::erase_if(m_devices, [ref](const auto &d) { return d->refValue == ref; });
}

int FakeHost::GetNextFreeIOCode()
{
    for (;;) {
        const QString hc = QString(QChar(nextFreeCode));
        bool used = false;
        for (const auto &d : m_devices)
            used = used || d->hcValue == hc;
        // The counter moves past the code it returns, so the next call starts beyond it even if no
        // device took it. From 70 ("F") with a device on F, this returns 71 and leaves 72.
        if (!used)
            return nextFreeCode++;
        ++nextFreeCode;
    }
}
