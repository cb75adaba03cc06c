#include "sensors/registration.h"

#include "core/logging.h"
#include "core/hostdevices.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "core/services/databaseservices.h"
#include "core/version.h"
#include "settings/fieldholders.h"
#include "settings/sensormapformat.h"
#include "sensors/sensorlocal.h"
#include "core/sensortypes.h"

using sensortypes::TypeLetter;

namespace {

const QString kIniFile = QStringLiteral("Vorlanta.ini");
// The mission profile a new Thermochron starts with.
const QString kThermochronProfile = QStringLiteral("0;0;0;0;0;0;0;0;0;0;0;0");
constexpr int kFirstFallbackUnit = 65;
constexpr int kLastUnit = 99;

QString suffixOf(int SensorType, int channel)
{
    return TypeLetter(SensorType) + (channel != 0 ? QString::number(channel) : QString());
}

// Switch and relay requests consider every key of the address; a plain
// thermometer key answers a temperature request; otherwise the rest of the
// key must be the request's suffix.
bool isCandidate(const QString &key, int SensorType, const QString &suffix)
{
    return (key.size() == 16 && SensorType == 0) || key.mid(16) == suffix || SensorType == sensortypes::Switch
           || SensorType == sensortypes::Relay;
}

// Channels are single digits: the test compares the key's last character.
bool isAccepted(const QString &key, int channel)
{
    return (key.size() > 17 && key.right(1) == QString::number(channel)) || (key.size() < 18 && channel == 0);
}

void markSeen(SensorTable &t, int slot)
{
    if (slot > 100)
        throw VbError(VbError::SubscriptOutOfRange);
    if (t.SensorSeen.size() < SensorState::BoardSensors)
        t.SensorSeen.resize(SensorState::BoardSensors);
    t.SensorSeen[slot] = true;
}

int slotOfKey(const SensorTable &t, const QString &key)
{
    for (int slot = 0; slot < t.SerialNumber.size(); ++slot)
        if (t.SerialNumber[slot].compare(key, Qt::CaseInsensitive) == 0)
            return slot;
    return -1;
}

// Fills the spare slot (creating it when the table is still empty) and adds
// a new empty spare to every array. Returns the filled slot.
int fillSpareSlot(SensorTable &t, const QString &key, const QString &dc, const QString &t05, const QString &port)
{
    const qsizetype n = std::max<qsizetype>(t.SerialNumber.size(), 1);
    const qsizetype spare = n - 1;
    t.SerialNumber.resize(n + 1);
    t.SerialDeviceCode.resize(n + 1);
    t.SensorT05ID.resize(n + 1);
    t.SensorCalc.resize(n + 1);
    t.SensorAvg.resize(n + 1);
    t.SensorErrors.resize(n + 1);
    t.SensorResolution.resize(n + 1);
    t.SensorPort.resize(n + 1);
    t.SerialNumber[spare] = key;
    t.SerialDeviceCode[spare] = dc;
    t.SensorT05ID[spare] = t05;
    t.SensorCalc[spare].clear();
    t.SensorAvg[spare].clear();
    t.SensorErrors[spare] = 0;
    t.SensorResolution[spare] = 0;
    t.SensorPort[spare] = port;
    return int(spare);
}

int fillSpareRow(LoggedSensorTable &t, const QString &dc, int SensorType)
{
    const qsizetype n = std::max<qsizetype>(t.SensorDeviceCode.size(), 1);
    const qsizetype spare = n - 1;
    t.SensorDeviceCode.resize(n + 1);
    t.SensorDatabaseField.resize(n + 1);
    t.SensorDeviceType.resize(n + 1);
    t.SensorDeviceCode[spare] = dc;
    t.SensorDatabaseField[spare].clear();
    t.SensorDeviceType[spare] = qint16(SensorType);
    return int(spare);
}

struct UnitRange
{
    QString house;
    int first;
    int last;
};

UnitRange unitRangeOf(const PluginContext &ctx, int SensorType)
{
    if (ctx.core.gBaseCode.isEmpty())
        return {ctx.settings.TemperatureHouse, 1, kLastUnit};
    if (SensorType < 0 || SensorType >= SensorState::TypeCount)
        throw VbError(VbError::SubscriptOutOfRange);
    const bool second = (SensorType >= 11 && SensorType <= 18) || SensorType >= 23;
    return {second ? ctx.core.gBaseCode2 : ctx.core.gBaseCode, ctx.sensors.TypeFirstUnit[size_t(SensorType)],
            ctx.sensors.TypeLastUnit[size_t(SensorType)]};
}

// Upper-case field -> upper-case codes that map it: the running map's
// entries and the file's (a hand edit whose load has not come yet).
QHash<QString, QStringList> mappedFields(PluginContext &ctx)
{
    QHash<QString, QStringList> codesOf;
    const auto add = [&](const QString &code, const QString &field) {
        const QString f = field.trimmed().toUpper(), c = code.trimmed().toUpper();
        if (!f.isEmpty() && !c.isEmpty() && !codesOf[f].contains(c))
            codesOf[f] << c;
    };
    const LoggedSensorTable &l = ctx.sensors.LoggedSensorList;
    for (int i = 0; i < l.ubound(); ++i)
        add(l.SensorDeviceCode.value(i), l.SensorDatabaseField.value(i));
    const QString section = ctx.hs->GetIniSection(QString::fromLatin1(sensormap::DatabaseSection), kIniFile);
    for (const sensormap::IniItem &item : sensormap::splitSection(section))
        add(sensormap::unescapeKey(item.key), QString(item.value).remove(QLatin1Char('"')).section(QLatin1Char(','), 0, 0));
    return codesOf;
}

// The database field of a new sensor: its own table for switches, relays
// and Thermochrons, else a column of the sensor table, named after the
// sensor unless another code maps that name (SharedFieldPutRight).
QString newDatabaseField(PluginContext &ctx, const QString &key, int SensorType, int row)
{
    QString &field = ctx.sensors.LoggedSensorList.SensorDatabaseField[row];
    const bool table =
        SensorType == sensortypes::Switch || SensorType == sensortypes::Relay || SensorType == sensortypes::Thermochron;
    const QString column = (key.size() == 16 ? QStringLiteral("t") : QStringLiteral("s")) + key;
    const QString own = SharedFieldPutRight(ctx, key, table ? QStringLiteral("tbl") + key : column, table);
    if (!own.isEmpty()) {
        field = own;
        return own;
    }
    if (table) {
        DatabaseServices *db = ctx.services.database;
        field = db ? db->NewTable(key, true, true) : QString();
        return field;
    }
    field = column;
    ctx.services.database->CreateTemperatureTable();
    return column;
}

// A code the sensor map names belongs to that sensor, whether or not its
// host device exists (a kill before the device reached the disk, a lost
// device file): handing it to another sensor would mix two sensors' rows.
bool namedInMap(const PluginContext &ctx, const QString &code)
{
    const SensorState &st = ctx.sensors;
    const auto holds = [&](const QList<QString> &codes) {
        return std::any_of(codes.cbegin(), codes.cend(),
                           [&](const QString &c) { return c.compare(code, Qt::CaseInsensitive) == 0; });
    };
    return st.SensorDictionary.contains(code) || holds(st.SensorList.SerialDeviceCode)
        || holds(st.LoggedSensorList.SensorDeviceCode);
}

bool isFree(PluginContext &ctx, const QString &code)
{
    return hsDeviceExists(ctx, code) < 0 && !namedInMap(ctx, code);
}

SensorState::FreeCodesStamp freeCodesStamp(PluginContext &ctx)
{
    SensorState::FreeCodesStamp stamp;
    stamp.generation = ctx.sensors.FreeCodesGeneration;
    try {
        stamp.hostDevices = ctx.hs->DeviceCount();
    } catch (const platform::PlatformError &) {
        // The generation alone then says when to search again.
    }
    return stamp;
}

QString takenText(const UnitRange &range)
{
    return QStringLiteral("units %1%2 to %1%3 and %1%4 to %1%5 are all taken")
        .arg(range.house)
        .arg(range.first)
        .arg(range.last)
        .arg(kFirstFallbackUnit)
        .arg(kLastUnit);
}

// Told once per wait: a sensor that polls without a code would otherwise
// repeat its line at every poll, and one that got a code and lost it again
// (deleted while still on the bus) is waiting anew.
void reportNoCode(PluginContext &ctx, const QString &key, const UnitRange &range)
{
    if (ctx.sensors.NoCodeReported.contains(key))
        return;
    ctx.sensors.NoCodeReported.insert(key);
    LogMessage(ctx, kLogSource,
               QStringLiteral("Sensor %1 gets no device code: %2; it is registered once one is freed")
                   .arg(key, takenText(range)));
}

void reportRegisteredAfterWait(PluginContext &ctx, const QString &key, const QString &dc)
{
    if (!ctx.sensors.NoCodeReported.remove(key))
        return;
    LogMessage(ctx, kLogSource, QStringLiteral("Sensor %1 is registered as %2: a device code was freed").arg(key, dc));
}

// The device registration made for this key when its map entry never
// reached the disk (a kill in between): taken back rather than left behind
// as an orphan that holds a unit no sensor can have.
QString orphanDeviceOf(PluginContext &ctx, const QString &key, const QString &houseCode)
{
    const std::unique_ptr<host::DeviceEnumerator> devices = ctx.hs->GetDeviceEnumerator();
    while (devices && !devices->Finished()) {
        const host::DevicePtr d = devices->GetNext();
        if (!d || d->Name() != key || d->Interface() != QLatin1String(kPluginName) || d->hc() != houseCode)
            continue;
        const QString code = d->hc() + d->DC();
        if (!namedInMap(ctx, code))
            return code;
    }
    return QString();
}

void makeVirtualDevice(PluginContext &ctx, const QString &houseCode, const QString &unit, const QString &location,
                       const QString &name)
{
    host::DevicePtr dev = GetDeviceObject(ctx, NewHostDevice(ctx, name));
    dev->setLocation(location);
    dev->setDev_type_string(QStringLiteral("virtual"));
    dev->setHc(houseCode);
    dev->setDC(unit);
    dev->setInterface(QString::fromLatin1(kPluginName));
    dev->setIotype(2);
    dev->setMisc(ctx.core.DeviceMiscBase | 0x10);
}

QString createVirtualDevice(PluginContext &ctx, const QString &houseCode, const QString &location,
                            const QString &name, int unit)
{
    const QString code = houseCode + QString::number(unit);
    makeVirtualDevice(ctx, houseCode, QString::number(unit), location, name);
    ctx.hs->SetDeviceLastChange(code, ctx.now());
    return code;
}

} // namespace

QString SensorKeyOf(const QString &address, int SensorType, int channel)
{
    return address + suffixOf(SensorType, channel);
}

QString FindDevice(PluginContext &ctx, const QString &address, int SensorType, const QString &port, int channel)
{
    SensorState &st = ctx.sensors;
    SensorTable &t = st.SensorList;
    QString result;
    try {
        st.SensorIndex = 0;
        st.MatchInverted = false;
        st.MatchIsRelay = false;
        const QString suffix = suffixOf(SensorType, channel);
        for (int slot = 0; slot < t.ubound(); ++slot) {
            const QString &key = t.SerialNumber[slot];
            if (QStringView(key).left(16) != address) // no copy per slot: a poll asks for each sensor
                continue;
            if (key.size() > 16)
                st.MatchIsRelay = SensorType == sensortypes::Relay || key.mid(16, 1).toUpper() == TypeLetter(sensortypes::Relay);
            if (!isCandidate(key, SensorType, suffix) || !isAccepted(key, channel))
                continue;
            const QString calc = t.SensorCalc[slot].trimmed();
            st.MatchInverted = calc.startsWith(QLatin1Char('1'));
            markSeen(t, slot);
            st.LastFoundOnBus.insert(key.toUpper(), ctx.now());
            result = t.SerialDeviceCode[slot];
            // A Thermochron's T05ID holds its mission profile.
            if (key.mid(16, 1) != TypeLetter(sensortypes::Thermochron))
                t.SensorT05ID[slot] = GetAdapterTag(ctx);
            t.SensorPort[slot] = port;
            st.SensorIndex = slot;
            return result;
        }
        // Nothing is registered while the user edits the sensor table.
        if (ctx.setup.SetupOpen)
            return result;
        const QString key = address + suffix;
        result = InitNewSensor(ctx, key, SensorType, port);
        // Found on the bus, with a code or waiting for one.
        st.LastFoundOnBus.insert(key.toUpper(), ctx.now());
        if (!result.isEmpty())
            st.SensorIndex = std::max(0, slotOfKey(t, key));
        return result;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("FindDevice:"), e);
        return result;
    }
}

bool SensorExists(PluginContext &ctx, const QString &address, int SensorType, const QString &, int channel)
{
    try {
        const SensorTable &t = ctx.sensors.SensorList;
        const QString suffix = suffixOf(SensorType, channel);
        for (int slot = 0; slot < t.ubound(); ++slot) {
            const QString &key = t.SerialNumber[slot];
            if (QStringView(key).left(16) == address && isCandidate(key, SensorType, suffix) && isAccepted(key, channel))
                return true;
        }
        return false;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("SensorExists:"), e);
        return false;
    }
}

QList<int> FindDeviceIndex(PluginContext &ctx, const QString &address)
{
    QList<int> found;
    try {
        const SensorTable &t = ctx.sensors.SensorList;
        for (int slot = 0; slot < t.ubound(); ++slot)
            if (QStringView(t.SerialNumber[slot]).left(16) == address)
                found.append(slot);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("FindDeviceIndex:"), e);
    }
    return found;
}

QString GetAdapterTag(const PluginContext &ctx)
{
    const QString &port = ctx.settings.DSPort;
    const qsizetype at = port.indexOf(QLatin1String("US"), 0, Qt::CaseInsensitive);
    return at < 0 ? QStringLiteral("97") : port.mid(at, 4).toUpper();
}

QString InitNewSensor(PluginContext &ctx, const QString &key, int SensorType, const QString &port)
{
    QString dc;
    try {
        SensorState &st = ctx.sensors;
        const int known = slotOfKey(st.SensorList, key);
        if (known >= 0)
            return st.SensorList.SerialDeviceCode[known];

        // A sensor that found no free code waits until the codes change.
        const SensorState::FreeCodesStamp stamp = freeCodesStamp(ctx);
        const QString waitKey = key.toUpper();
        if (const auto searched = st.NoCodeSearched.constFind(waitKey);
            searched != st.NoCodeSearched.cend() && *searched == stamp)
            return dc;

        const UnitRange range = unitRangeOf(ctx, SensorType);
        dc = orphanDeviceOf(ctx, key, range.house);
        if (dc.isEmpty())
            dc = UseNextVirtualDevice(ctx, range.house, ctx.settings.TemperatureDeviceLocation, key, range.first,
                                      range.last);
        else
            LogMessage(ctx, kLogSource, QStringLiteral("Sensor %1 takes back its device %2").arg(key, dc));
        const QString t05 = SensorType == sensortypes::Thermochron ? kThermochronProfile : GetAdapterTag(ctx);
        // Without a device nothing is written: an entry without device code
        // would hide the sensor for good, whereas now it is registered again
        // the next time it answers.
        if (dc.isEmpty()) {
            st.NoCodeSearched.insert(waitKey, stamp);
            reportNoCode(ctx, key, range);
            return dc;
        }
        st.NoCodeSearched.remove(waitKey);
        reportRegisteredAfterWait(ctx, key, dc);
        sensormap::DevicesEntry entry;
        entry.DeviceCode = dc;
        entry.T05ID = t05;
        sensormap::saveRegisteredEntry(ctx, key, entry);

        fillSpareSlot(st.SensorList, key, dc, t05, port);
        const int row = fillSpareRow(st.LoggedSensorList, dc, SensorType);
        const QString field = ctx.settings.UseDatabase ? newDatabaseField(ctx, key, SensorType, row) : QString();
        QString iniKey = dc;
        iniKey.replace(QLatin1Char('['), QStringLiteral("\\["));
        ctx.hs->SaveIniSetting(QStringLiteral("Database"), iniKey,
                               QLatin1Char('"') + field + QLatin1Char(',') + QString::number(SensorType)
                                   + QStringLiteral(",1\""),
                               kIniFile);
        return dc;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("InitNewSensor:"), e);
        return dc;
    }
}

QString SharedFieldPutRight(PluginContext &ctx, const QString &key, const QString &natural, bool table)
{
    const QHash<QString, QStringList> mapped = mappedFields(ctx);
    if (!mapped.contains(natural.trimmed().toUpper()))
        return QString();
    const QString field =
        sensormap::fieldOfItsOwn(natural, [&](const QString &f) { return mapped.contains(f.trimmed().toUpper()); });
    // The codes on the name wrote nothing of their own into it while no
    // sensor feeds them: its history is this sensor's.
    const QStringList others = mapped.value(natural.trimmed().toUpper());
    const QStringList &fed = ctx.sensors.SensorList.SerialDeviceCode;
    const bool takesHistory = std::none_of(others.cbegin(), others.cend(), [&](const QString &code) {
        return std::any_of(fed.cbegin(), fed.cend(),
                           [&](const QString &c) { return c.trimmed().compare(code, Qt::CaseInsensitive) == 0; });
    });
    LogMessage(ctx, kLogSource,
               QStringLiteral("Sensor %1 gets the database %2 %3 of its own: %4 is mapped to %5%6")
                   .arg(key, table ? QStringLiteral("table") : QStringLiteral("field"), field, natural,
                        others.join(QStringLiteral(" and ")),
                        takesHistory ? QStringLiteral(", its history goes with the sensor") : QString()));
    DatabaseServices *db = ctx.services.database;
    if (!db)
        return field;
    if (takesHistory)
        db->MoveHistory(natural, field, table);
    else if (table)
        db->NewTable(field, false, true);
    else
        db->CreateTemperatureTable();
    return field;
}

QString NoFreeCodeReason(PluginContext &ctx, int SensorType)
{
    try {
        const UnitRange range = unitRangeOf(ctx, SensorType);
        if (!FindNextVirtualDevice(ctx, range.house, range.first, range.last).isEmpty()
            || !FindNextVirtualDevice(ctx, range.house, kFirstFallbackUnit, kLastUnit).isEmpty())
            return QString();
        return takenText(range);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("NoFreeCodeReason:"), e);
        return QString();
    }
}

QString CodeAfterDeletion(PluginContext &ctx, int SensorType, const QString &deleted)
{
    try {
        const UnitRange range = unitRangeOf(ctx, SensorType);
        const auto freeThen = [&](int unit) {
            const QString code = range.house + QString::number(unit);
            return code.compare(deleted, Qt::CaseInsensitive) == 0 || isFree(ctx, code);
        };
        for (int unit = range.first; unit <= range.last; ++unit)
            if (freeThen(unit))
                return range.house + QString::number(unit);
        for (int unit = kFirstFallbackUnit; unit <= kLastUnit; ++unit)
            if (freeThen(unit))
                return range.house + QString::number(unit);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("CodeAfterDeletion:"), e);
    }
    return QString();
}

QString UseNextVirtualDevice(PluginContext &ctx, const QString &houseCode, const QString &location,
                             const QString &name, int first, int last)
{
    try {
        for (int n = first; n <= last; ++n)
            if (isFree(ctx, houseCode + QString::number(n)))
                return createVirtualDevice(ctx, houseCode, location, name, n);
        // A full range spills over into the plug-in's spare units.
        for (int n = kFirstFallbackUnit; n <= kLastUnit; ++n)
            if (isFree(ctx, houseCode + QString::number(n)))
                return createVirtualDevice(ctx, houseCode, location, name, n);
        return QString();
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("UseNextVirtualDevice"), e);
        return QString();
    }
}

QString FindNextVirtualDevice(PluginContext &ctx, const QString &houseCode, int first, int last)
{
    QString code;
    try {
        for (int n = first; n <= last; ++n) {
            if (isFree(ctx, houseCode + QString::number(n))) {
                code = houseCode + QString::number(n);
                break;
            }
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("FindNextVirtualDevice:"), e);
    }
    return code;
}

void RestoreSensorDevices(PluginContext &ctx)
{
    const SensorTable &t = ctx.sensors.SensorList;
    for (int slot = 0; slot < t.ubound(); ++slot) {
        const QString key = t.SerialNumber.value(slot);
        const QString dc = t.SerialDeviceCode.value(slot).trimmed();
        try {
            if (dc.size() < 2 || hsDeviceExists(ctx, dc) >= 0)
                continue;
            makeVirtualDevice(ctx, dc.left(1), dc.mid(1), ctx.settings.TemperatureDeviceLocation, key);
            ctx.hs->SetDeviceLastChange(dc, ctx.now());
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Sensor %1: its device %2 was missing and is created again").arg(key, dc));
        } catch (const std::exception &e) {
            LogMessage(ctx, kLogSource, QStringLiteral("RestoreSensorDevices: ") + key, e);
        }
    }
}

bool FoundOnBusLately(PluginContext &ctx, const QString &key)
{
    const SensorState &st = ctx.sensors;
    const auto found = st.LastFoundOnBus.constFind(key.toUpper());
    if (found == st.LastFoundOnBus.cend())
        return false;
    // Two polls of the slowest port and a minute to spare: a poll under
    // way has not reached every sensor yet, and one may run late.
    qint64 slowest = 0;
    for (const qint16 seconds : st.DSSampleIntervalList)
        slowest = std::max<qint64>(slowest, seconds);
    return found.value().secsTo(ctx.now()) <= 2 * slowest + 60;
}
