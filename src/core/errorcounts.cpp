#include "core/errorcounts.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "platform/host/api/iniwritestatus.h"

#include <QHash>
#include <limits>
#include <optional>

namespace {

constexpr int kFields = 5; // DeviceCode, T05ID, Calc[;Avg], Errors, Resolution
constexpr int kT05ID = 1;
constexpr int kErrors = 3;

// Every array of the list must reach slot i: an array shorter than the key
// array is a subscript error, as reading past its end would be.
void checkSlot(const SensorTable &list, int i)
{
    const auto has = [i](const auto &array) { return i < array.size(); };
    if (!has(list.SerialDeviceCode) || !has(list.SensorT05ID) || !has(list.SensorCalc) || !has(list.SensorAvg)
        || !has(list.SensorErrors) || !has(list.SensorResolution))
        throw VbError(VbError::SubscriptOutOfRange);
}

QString upperBounds(const SensorTable &list)
{
    const auto ub = [](const auto &array) { return QString::number(qsizetype(array.size()) - 1); };
    return ub(list.SerialNumber) + u',' + ub(list.SerialDeviceCode) + u',' + ub(list.SensorT05ID) + u','
           + ub(list.SensorCalc) + u',' + ub(list.SensorErrors);
}

// The count an Errors field holds as the settings load reads it: a whole
// number in range, anything else 0.
qint32 storedCount(const QString &field)
{
    const QString t = QString(field).remove(QLatin1Char('"'));
    if (!IsNumeric(t))
        return 0;
    try {
        const double v = RoundHalfEven(CDbl(t));
        if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
            return 0;
        return qint32(v);
    } catch (const VbError &) {
        return 0;
    }
}

// The [Devices] values of the section text (entries joined by the
// character of code 0) by upper-case key, as GetIniSetting answers them:
// the first entry of a key wins.
QHash<QString, QString> entriesOf(const QString &sectionText)
{
    QHash<QString, QString> entries;
    if (sectionText.isEmpty())
        return entries;
    for (const QString &entry : sectionText.split(QChar(0))) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = entry.left(eq).trimmed().toUpper();
        if (!entries.contains(key))
            entries.insert(key, entry.mid(eq + 1));
    }
    return entries;
}

// The stored value with the tag (when the service found a new one) and the
// count put into their fields; every other byte as stored. Nothing when the
// value holds both already, or is no sensor's entry ("deleted", empty, no
// device code): the service has nothing to put into it. Missing trailing
// fields are added with the values the load gives them.
std::optional<QString> withOwnFields(const QString &stored, const std::optional<QString> &tag, qint32 errors)
{
    const bool quoted = stored.size() >= 2 && stored.startsWith(QLatin1Char('"')) && stored.endsWith(QLatin1Char('"'));
    QStringList f = (quoted ? stored.mid(1, stored.size() - 2) : stored).split(QLatin1Char(','));
    const QString code = QString(f.at(0)).remove(QLatin1Char('"')).trimmed();
    if (code.isEmpty() || code == u"deleted")
        return std::nullopt;
    bool changed = false;
    const auto put = [&](int i, const QString &value) {
        while (f.size() < kFields)
            f << QStringLiteral("0");
        f[i] = value;
        changed = true;
    };
    if (tag && f.value(kT05ID, QStringLiteral("0")) != *tag)
        put(kT05ID, *tag);
    if (storedCount(f.value(kErrors)) != errors)
        put(kErrors, QString::number(errors));
    if (!changed)
        return std::nullopt;
    const QString text = f.join(QLatin1Char(','));
    return quoted ? u'"' + text + u'"' : text;
}

// Whether the stored value is a sensor's entry (a device code in it), one
// the service puts its fields into.
bool holdsSensorEntry(const QString &stored)
{
    const QString code = stored.section(QLatin1Char(','), 0, 0).remove(QLatin1Char('"')).trimmed();
    return !code.isEmpty() && code != u"deleted";
}

} // namespace

namespace {

const QString kDevices = QStringLiteral("Devices");
const QString kVorlantaIni = QStringLiteral("Vorlanta.ini");

// Puts slot i's own fields into its entry as `entries` holds it; false when
// `entries` holds none for it.
bool putOwnFields(PluginContext &ctx, const QHash<QString, QString> &entries, int i)
{
    const SensorTable &list = ctx.sensors.SensorList;
    checkSlot(list, i);
    const QString &key = list.SerialNumber.at(i);
    const auto stored = entries.constFind(key.trimmed().toUpper());
    if (stored == entries.cend())
        return false;
    CaseInsensitiveMap<QString> &storedTags = ctx.sensors.StoredT05ID;
    const QString &tag = list.SensorT05ID.at(i);
    const bool tagFound = !storedTags.contains(key) || storedTags.value(key) != tag;
    const std::optional<QString> newTag = tagFound ? std::optional<QString>(tag) : std::nullopt;
    const qint32 errors = list.SensorErrors.at(i);
    // Made from the entry as the file holds it when it is written: an edit
    // of the entry landing after the read above, or while the file is
    // being replaced, is what the fields go into.
    ctx.hs->SaveIniDerived(
        kDevices, key,
        [newTag, errors](const std::optional<QString> &now) -> std::optional<QString> {
            return now ? withOwnFields(*now, newTag, errors) : std::nullopt;
        },
        kVorlantaIni);
    storedTags.insert(key, tag);
    if (holdsSensorEntry(*stored))
        ctx.sensors.StoredErrors.insert(key, errors);
    return true;
}

} // namespace

void SaveErrorCounts(PluginContext &ctx)
{
    const SensorTable &list = ctx.sensors.SensorList;
    const int ubound = list.ubound();
    int i = 0;
    try {
        if (ubound <= 0)
            return;
        // One replace of the file for all of them, not one per sensor.
        const host::SaveBatch batch(ctx.hs);
        // The entries as the file holds them now: a hand edit since the
        // load is what the count goes into, not the list's older copy.
        const QHash<QString, QString> entries = entriesOf(ctx.hs->GetIniSectionNow(kDevices, kVorlantaIni));
        for (i = 0; i < ubound; ++i)
            putOwnFields(ctx, entries, i);
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource,
                   QStringLiteral("SaveErrorCounts: i=") + QString::number(i) + QStringLiteral("SerialNumberUbound=")
                       + QString::number(ubound) + ErrorDescription(e),
                   e, 2);
        LogMessage(ctx, kLogSource, upperBounds(list));
        LogMessage(ctx, kLogSource, QStringLiteral("0,0,0,0,0"));
    }
}

bool SaveSensorOwnFields(PluginContext &ctx, int slot)
{
    return putOwnFields(ctx, entriesOf(ctx.hs->GetIniSectionNow(kDevices, kVorlantaIni)), slot);
}
