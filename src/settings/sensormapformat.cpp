/*
 * Converts sensor-map INI text into entries and entries back into quoted text. splitSection cuts a
 * whole section into key and value items, parseDevicesValue takes one [Devices] value apart, and
 * formatDevicesValue puts it together again for saveDevicesEntry. saveRegisteredEntry builds on
 * that save and updates the stored counts and tags in the context only once the entry has been
 * written. The [Database] functions escape the device code on both writing and reading, so both
 * name the same key.
 */
#include "settings/sensormapformat.h"

#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "platform/host/api/hostapi.h"
#include "settings/settingskeys.h"
#include "settings/settingstext.h"

#include <limits>

namespace sensormap {

QList<IniItem> splitSection(const QString &sectionText)
{
    QList<IniItem> items;
    if (sectionText.isEmpty())
        return items;
    const QStringList entries = sectionText.split(QChar(0));
    items.reserve(entries.size());
    for (const QString &entry : entries) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // For "K=a=b" eq is 1 and second is 3, so the value is one character from position 2: "a".
        const qsizetype second = entry.indexOf(QLatin1Char('='), eq + 1);
        items.append({entry.left(eq), second < 0 ? entry.mid(eq + 1) : entry.mid(eq + 1, second - eq - 1)});
    }
    return items;
}

QString escapeKey(const QString &deviceCode)
{
    // replace works in place, so it runs on a copy of the const argument.
    return QString(deviceCode).replace(QLatin1String("["), QLatin1String("\\["));
}

QString unescapeKey(const QString &text)
{
    return QString(text).replace(QLatin1String("\\["), QLatin1String("["));
}

namespace {

// A count or flag written by the plug-in itself; anything else reads as 0.
template <typename T>
T wholeOrZero(const QString &text)
{
    if (!IsNumeric(text))
        return 0;
    try {
        // The range is tested before the cast because converting a double that does not fit the
        // integer type is undefined; "40000" read as qint16 gives 0.
        const double v = RoundHalfEven(CDbl(text));
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
            return 0;
        return T(v);
    } catch (const VbError &) {
        return 0;
    }
}

} // namespace

DevicesEntry parseDevicesValue(const QString &value)
{
    // split returns at least one element even for empty text, so f[0] and calc[0] exist. A field
    // that is present but empty replaces the default: "A1,,": T05ID and Calc become empty, not
    // "0".
    const QStringList f = value.split(QLatin1Char(','));
    DevicesEntry e;
    e.DeviceCode = f[0].toUpper();
    if (f.size() > 1)
        e.T05ID = f[1];
    if (f.size() > 2) {
        const QStringList calc = f[2].split(QLatin1Char(';'));
        e.Calc = calc[0].trimmed();
        e.Avg = calc.size() > 1 ? calc[1] : QString();
    }
    if (f.size() > 3)
        e.Errors = wholeOrZero<qint32>(f[3]);
    if (f.size() > 4)
        e.Resolution = wholeOrZero<qint16>(f[4]);
    return e;
}

QString formatDevicesValue(const DevicesEntry &e)
{
    QString calc = e.Calc;
    if (!e.Avg.isEmpty())
        calc += QLatin1Char(';') + e.Avg;
    return QLatin1Char('"') + e.DeviceCode + QLatin1Char(',') + e.T05ID + QLatin1Char(',') + calc +
           QLatin1Char(',') + QString::number(e.Errors) + QLatin1Char(',') + QString::number(e.Resolution) +
           QLatin1Char('"');
}

bool saveDevicesEntry(host::HsApplication &hs, const QString &sensorKey, const DevicesEntry &entry)
{
    if (entry.DeviceCode.trimmed().isEmpty())
        return false;
    hs.SaveIniSetting(QString::fromLatin1(DevicesSection), sensorKey, formatDevicesValue(entry),
                      QString::fromLatin1(settingskeys::ProductIni));
    return true;
}

bool saveRegisteredEntry(PluginContext &ctx, const QString &sensorKey, const DevicesEntry &entry)
{
    if (!saveDevicesEntry(*ctx.hs, sensorKey, entry))
        return false;
    ctx.sensors.StoredErrors.insert(sensorKey, entry.Errors);
    ctx.sensors.StoredT05ID.insert(sensorKey, entry.T05ID);
    return true;
}

void saveDatabaseEntry(host::HsApplication &hs, const QString &deviceCode, const QString &databaseField,
                       int sensorType, const QString &enableDisplay)
{
    hs.SaveIniSetting(QString::fromLatin1(DatabaseSection), escapeKey(deviceCode),
                      QLatin1Char('"') + databaseField + QLatin1Char(',') + QString::number(sensorType) +
                          QLatin1Char(',') + enableDisplay + QLatin1Char('"'),
                      QString::fromLatin1(settingskeys::ProductIni));
}

QString readDatabaseEntry(host::HsApplication &hs, const QString &deviceCode)
{
    // Quotes come off before the escapes are turned back, the reverse of how a value is built up.
    return unescapeKey(settingstext::removeQuotes(hs.GetIniSetting(
        QString::fromLatin1(DatabaseSection), escapeKey(deviceCode), QString(),
        QString::fromLatin1(settingskeys::ProductIni))));
}

} // namespace sensormap
