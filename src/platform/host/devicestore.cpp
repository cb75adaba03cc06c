#include "platform/host/devicestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <limits>

namespace host {
namespace {

// House codes handed out to plug-ins, in order. The plug-in tells its own
// codes from the letters A to Z (after upper-casing), so lower-case letters
// are not usable; characters that INI files, value lists, URLs or HTML
// would read specially (; = , " ' # & % + ? / < > blank) are left out too.
constexpr char kFreeHouseCodes[] = "[\\]^_`{|}~!$()*-.:@";

// The device object the plug-in holds: it reads and writes the store's
// record, and fails once the device is deleted.
class StoredDevice : public DeviceClass
{
public:
    StoredDevice(std::weak_ptr<DeviceRecord> record, DeviceStore *store) : m_record(std::move(record)), m_store(store) {}

    int ref() const override { return rec().ref; }
    QString hc() const override { return rec().hc; }
    void setHc(const QString &v) override { set(&DeviceRecord::hc, v); }
    QString DC() const override { return rec().DC; }
    void setDC(const QString &v) override { set(&DeviceRecord::DC, v); }
    QString Name() const override { return rec().Name; }
    void setName(const QString &v) override { set(&DeviceRecord::Name, v); }
    QString Location() const override { return rec().Location; }
    void setLocation(const QString &v) override { set(&DeviceRecord::Location, v); }
    QString Interface() const override { return rec().Interface; }
    void setInterface(const QString &v) override { set(&DeviceRecord::Interface, v); }
    QString dev_type_string() const override { return rec().dev_type_string; }
    void setDev_type_string(const QString &v) override { set(&DeviceRecord::dev_type_string, v); }
    qint32 misc() const override { return rec().misc; }
    void setMisc(qint32 v) override { set(&DeviceRecord::misc, v); }
    qint32 iotype() const override { return rec().iotype; }
    void setIotype(qint32 v) override { set(&DeviceRecord::iotype, v); }
    QString iomisc() const override { return rec().iomisc; }
    void setIomisc(const QString &v) override { set(&DeviceRecord::iomisc, v); }
    QString Values() const override { return rec().Values; }
    void setValues(const QString &v) override { set(&DeviceRecord::Values, v); }

private:
    DeviceRecord &rec() const
    {
        const auto r = m_record.lock();
        if (!r || !m_store)
            throw platform::HostError(QStringLiteral("device no longer exists"));
        return *r;
    }
    template <typename T>
    void set(T DeviceRecord::*field, const T &v)
    {
        DeviceRecord &r = rec();
        if (r.*field == v)
            return;
        r.*field = v;
        m_store->recordChanged();
    }

    std::weak_ptr<DeviceRecord> m_record;
    QPointer<DeviceStore> m_store;
};

class StoreEnumerator : public DeviceEnumerator
{
public:
    explicit StoreEnumerator(DeviceStore *store) : m_store(store)
    {
        for (const auto &d : store->records())
            m_snapshot.push_back(d);
    }
    bool Finished() const override
    {
        for (size_t i = m_next; i < m_snapshot.size(); ++i) {
            if (!m_snapshot[i].expired())
                return false;
        }
        return true;
    }
    bool CountChanged() const override { return !m_store || size_t(m_store->count()) != m_snapshot.size(); }
    DevicePtr GetNext() override
    {
        while (m_next < m_snapshot.size()) {
            std::weak_ptr<DeviceRecord> rec = m_snapshot[m_next++];
            if (!rec.expired() && m_store)
                return std::make_shared<StoredDevice>(rec, m_store.data());
        }
        return nullptr;
    }

private:
    QPointer<DeviceStore> m_store;
    std::vector<std::weak_ptr<DeviceRecord>> m_snapshot;
    size_t m_next = 0;
};

// A code's lookup key: each character folded as a case-insensitive
// comparison folds it, then ASCII letters upper-cased, so equal keys are the
// codes that compare equal (no character folds to an upper-case ASCII
// letter). The usual code, an upper-case house code and digits, is its own
// key and comes back shared, without a copy.
QString codeKey(const QString &code)
{
    const auto changes = [](QChar c) { return c.unicode() >= 0x80 || (c >= u'a' && c <= u'z'); };
    if (std::none_of(code.begin(), code.end(), changes))
        return code;
    QString key;
    key.reserve(code.size());
    for (const char32_t c : code.toUcs4()) {
        const char32_t folded = QChar::toCaseFolded(c);
        key.append(QChar::fromUcs4(folded >= U'a' && folded <= U'z' ? folded - (U'a' - U'A') : folded));
    }
    return key;
}

} // namespace

DeviceStore::DeviceStore(const QString &filePath, Logger log, QObject *parent)
    : QObject(parent), m_path(filePath), m_log(std::move(log)),
      m_writer([](const QString &path, const QByteArray &bytes, QString *error) {
          return writeFileWhole(path, bytes, error);
      })
{
    m_saveTimer.setSingleShot(true);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] {
        if (!m_held)
            save();
    });
    m_valueTimer.setSingleShot(true);
    connect(&m_valueTimer, &QTimer::timeout, this, [this] { saveValuesWhenDue(); });
}

DeviceStore::~DeviceStore()
{
    if (hasUnsavedChanges())
        save();
}

void DeviceStore::load()
{
    forgetIndex();
    m_devices.clear();
    m_saveBlocked = false;
    m_lastSave = m_now();
    QFile f(m_path);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        // Not damaged, only out of reach now (no permission, no file handle
        // left): setting it aside or starting empty would lose every device.
        m_saveBlocked = true;
        const QString text = QStringLiteral("Device file %1 cannot be read: %2").arg(m_path, f.errorString());
        m_log(text);
        throw platform::HostError(text);
    }
    DeviceFileContent content = devicesFromJson(f.readAll());
    f.close();
    m_devices = std::move(content.devices);
    forgetIndex();
    if (!content.problems.isEmpty()) {
        setAside(content.problems.constFirst()
                 + (content.problems.size() > 1 ? QStringLiteral(" (and %1 more)").arg(content.problems.size() - 1)
                                                : QString()));
    }
}

// Keeps a damaged file under a new name, so the next save cannot destroy
// what a person may still recover from it.
void DeviceStore::setAside(const QString &why)
{
    const QString stamp = m_now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    if (QFile::rename(m_path, aside)) {
        m_log(QStringLiteral("Device file %1 is damaged (%2); kept as %3, %4 sound devices loaded")
                  .arg(m_path, why, aside)
                  .arg(m_devices.size()));
        return;
    }
    m_saveBlocked = true;
    m_log(QStringLiteral("Device file %1 is damaged (%2) and cannot be moved aside; device changes will not be saved")
              .arg(m_path, why));
}

bool DeviceStore::save()
{
    m_saveTimer.stop();
    m_valueTimer.stop();
    if (!hasUnsavedChanges() || m_saveBlocked)
        return !hasUnsavedChanges();
    QString error;
    if (!m_writer(m_path, devicesToJson(m_devices), &error)) {
        // One line per failure, not per attempt: a full disk may last.
        if (error != m_lastFailure)
            m_log(QStringLiteral("Device file %1 cannot be written (%2); the previous file is kept and the save "
                                 "is tried again every %3 s")
                      .arg(m_path, error)
                      .arg(m_retryDelay / 1000.0));
        m_lastFailure = error.isEmpty() ? QStringLiteral("unknown error") : error;
        m_saveTimer.start(m_retryDelay);
        return false;
    }
    if (!m_lastFailure.isEmpty())
        m_log(QStringLiteral("Device file %1 written again").arg(m_path));
    m_lastFailure.clear();
    m_dirty = false;
    m_valuesDirty = false;
    m_lastSave = m_now();
    return true;
}

QString DeviceStore::saveFailure() const
{
    if (!hasUnsavedChanges())
        return QString();
    if (m_saveBlocked)
        return QStringLiteral("the device file is damaged and cannot be moved aside");
    return m_lastFailure;
}

bool DeviceStore::releaseSaves()
{
    m_held = false;
    if (m_dirty)
        return save();
    if (m_valuesDirty)
        saveValuesWhenDue();
    return true;
}

void DeviceStore::recordChanged()
{
    forgetIndex(); // the code may be what changed
    m_dirty = true;
    m_valueTimer.stop();
    if (!m_saveTimer.isActive())
        m_saveTimer.start(m_lastFailure.isEmpty() ? m_saveDelay : m_retryDelay);
}

// Values change with every poll; writing and syncing the whole file each
// time would keep a small machine's disk busy for nothing a restart needs.
void DeviceStore::valueChanged()
{
    m_valuesDirty = true;
    if (m_saveTimer.isActive())
        return; // a save is on its way and takes the values along
    saveValuesWhenDue();
}

void DeviceStore::saveValuesWhenDue()
{
    if (!m_valuesDirty || m_saveTimer.isActive())
        return;
    const qint64 waited = m_lastSave.isValid() ? m_lastSave.msecsTo(m_now()) : -1;
    const qint64 left = qint64(m_valueSaveInterval) * 1000 - waited;
    // A clock set back counts as due: the next save starts the wait again.
    if (waited < 0 || left <= 0) {
        m_saveTimer.start(m_lastFailure.isEmpty() ? m_saveDelay : m_retryDelay);
        return;
    }
    if (!m_valueTimer.isActive())
        m_valueTimer.start(int(qMin<qint64>(left, std::numeric_limits<int>::max())));
}

DeviceStore::Found DeviceStore::lookUp(const QString &code) const
{
    if (!m_indexed) {
        m_byCode.clear();
        m_byCode.reserve(qsizetype(m_devices.size()));
        for (size_t i = 0; i < m_devices.size(); ++i) {
            const QString key = codeKey(m_devices[i]->code());
            if (!m_byCode.contains(key))
                m_byCode.insert(key, Found{m_devices[i].get(), int(i) + 1});
        }
        m_indexed = true;
    }
    return m_byCode.value(codeKey(code));
}

QString DeviceStore::deviceString(const QString &code) const
{
    const DeviceRecord *d = find(code);
    return d ? d->string : QString();
}

void DeviceStore::setString(const QString &code, const QString &text)
{
    DeviceRecord *d = find(code);
    if (!d || d->string == text)
        return;
    d->string = text;
    d->lastchange = m_now();
    valueChanged();
    if (m_post)
        m_post({int(EvStringChange), d->code(), text});
}

qint32 DeviceStore::deviceValue(const QString &code) const
{
    const DeviceRecord *d = find(code);
    return d ? d->value : 0;
}

void DeviceStore::setValue(const QString &code, qint32 value)
{
    DeviceRecord *d = find(code);
    if (!d || d->value == value)
        return;
    d->value = value;
    valueChanged();
}

int DeviceStore::status(const QString &code) const
{
    const DeviceRecord *d = find(code);
    return d ? d->status : 0;
}

void DeviceStore::setStatus(const QString &code, int status)
{
    DeviceRecord *d = find(code);
    if (!d || d->status == status)
        return;
    const int old = d->status;
    d->status = status;
    d->lastchange = m_now();
    valueChanged();
    if (m_post)
        m_post({int(EvStatusChange), d->DC, d->hc, status, old});
}

QDateTime DeviceStore::lastChange(const QString &code) const
{
    const DeviceRecord *d = find(code);
    return d ? d->lastchange : QDateTime();
}

void DeviceStore::setLastChange(const QString &code, const QDateTime &when)
{
    DeviceRecord *d = find(code);
    if (!d || d->lastchange == when)
        return;
    d->lastchange = when;
    valueChanged();
}

DevicePtr DeviceStore::deviceAt(int position)
{
    if (position < 1 || position > count())
        throw platform::HostError(QStringLiteral("no device at position %1").arg(position));
    return std::make_shared<StoredDevice>(m_devices[size_t(position - 1)], this);
}

DevicePtr DeviceStore::deviceByRef(int ref)
{
    const int pos = positionOfRef(ref);
    if (pos < 0)
        throw platform::HostError(QStringLiteral("no device with reference %1").arg(ref));
    return deviceAt(pos);
}

int DeviceStore::newDevice(const QString &name)
{
    // References are never reused within a run, so a reference the plug-in
    // still holds for a deleted device cannot reach a newer one.
    for (const auto &d : m_devices)
        m_lastRef = qMax(m_lastRef, d->ref);
    auto d = std::make_shared<DeviceRecord>();
    d->ref = ++m_lastRef;
    d->Name = name;
    m_devices.push_back(d);
    recordChanged();
    return d->ref;
}

int DeviceStore::positionOf(const QString &code) const
{
    return lookUp(code).position;
}

int DeviceStore::refOf(const QString &code) const
{
    const DeviceRecord *d = find(code);
    return d ? d->ref : -1;
}

int DeviceStore::positionOfRef(int ref) const
{
    for (size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i]->ref == ref)
            return int(i) + 1;
    }
    return -1;
}

void DeviceStore::deleteDevice(int ref)
{
    const int pos = positionOfRef(ref);
    if (pos < 0)
        throw platform::HostError(QStringLiteral("no device with reference %1").arg(ref));
    m_devices.erase(m_devices.begin() + (pos - 1));
    recordChanged();
}

std::unique_ptr<DeviceEnumerator> DeviceStore::enumerator()
{
    return std::make_unique<StoreEnumerator>(this);
}

int DeviceStore::nextFreeHouseCode()
{
    for (const char c : kFreeHouseCodes) {
        if (c == 0)
            break;
        const QString hc(QLatin1Char{c});
        const bool used = std::any_of(m_devices.begin(), m_devices.end(),
                                      [&](const auto &d) { return d->hc == hc; });
        if (!used && !m_handedOut.contains(c)) {
            m_handedOut.insert(c);
            return c;
        }
    }
    throw platform::HostError(QStringLiteral("no free house code left"));
}

} // namespace host
