// The sensor map save: check everything, then write.
#include "web/setup/setupfields.h"
#include "web/setup/sensormapsave.h"

#include "core/devicecode.h"
#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/mapentries.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "core/version.h"
#include "database/environment.h"
#include "database/forecastlayout.h"
#include "database/schemaedits.h"
#include "platform/database/dialect.h"
#include "sensors/readings.h"
#include "settings/fieldholders.h"
#include "settings/initinivariables.h"
#include "settings/sensormapformat.h"
#include "web/setup/setupframe.h"

#include <QHash>
#include <QSet>

using namespace websetup;

namespace {

const QString kIniFile = QStringLiteral("Vorlanta.ini");
constexpr auto &kProduct = kPluginName;
const QString kDeleteSensor = QStringLiteral("Delete Sensor");
constexpr qint32 kStatusOnlyBit = 0x10;

struct PlannedRow
{
    SensorMapEdit e;
    QString label;
    bool leaves = false;  // the row leaves the map
    QString code;         // trimmed, as typed
    QString codeUpper;
    QString field;
    int type = 0;
    bool kindChanged = false;
    QString sensorKey;    // the new [Devices] key; "" for none
};

bool isSwitchOrRelay(int type) { return type == 11 || type == 12; }

QString numberOf(const QString &text)
{
    return NumberText(Val(text));
}

QString devicesKey(const QString &sensorKey, int type)
{
    const QString k = sensorKey.trimmed();
    if (k.size() < 16)
        return QString();
    QString key = k.left(16) + sensortypes::TypeLetter(type);
    if (k.size() >= 18)
        key += k.at(17);
    return key;
}

bool calibrationText(const QString &t)
{
    return IsPlainText(t) && !t.contains(QLatin1Char('"')) && !t.contains(QLatin1Char(';'));
}

bool flagText(const QString &t)
{
    return t.isEmpty() || IsNumeric(t);
}

class SaveRun
{
public:
    explicit SaveRun(PluginContext &ctx) : m_ctx(ctx) {}

    // Checks and builds the entries; the refused rows, empty when none.
    QStringList check(const QList<SensorMapEdit> &rows);
    QString run(const QList<SensorMapEdit> &rows);

private:
    void checkRow(const SensorMapEdit &e);
    void checkUnique();
    void buildEdits();
    void otherPluginRows();
    void keptCalibrations();
    void deviceSteps(const PlannedRow &r);
    void kindStep(const PlannedRow &r);
    void renameStep(const PlannedRow &r, bool table);
    QString storedCalsEntry(const PlannedRow &r) const;
    void nameStep(const PlannedRow &r);
    host::DevicePtr deviceOf(const QString &code);
    void applyKind(host::DeviceClass &d, int type);
    void deleteOwn(const QString &code);
    void markLeftBehind();

    PluginContext &m_ctx;
    QList<PlannedRow> m_rows;
    QStringList m_refused;
    QStringList m_fields; // the refused fields by their names on the page ("Database12")
    QList<host::IniEdit> m_edits;
    QSet<QString> m_renamedFrom; // upper case: the fields and tables renamed so far
    QString m_calsSection;                // [Cals] as the file holds it at the check
    QHash<QString, QString> m_storedCals; // upper-case code -> [Cals] value as stored
};

void SaveRun::checkRow(const SensorMapEdit &e)
{
    PlannedRow r;
    r.e = e;
    r.label = SensorMapRowLabel(e);
    r.code = e.newCode.trimmed();
    r.codeUpper = r.code.toUpper();
    r.leaves = r.code.isEmpty() || e.newTypeName == kDeleteSensor;
    // Each refused column by the caption the page heads it with, with the
    // text as typed where that text can be shown.
    QStringList bad;
    const auto refuse = [&](const char *field, const QString &words) {
        bad << words;
        m_fields << QLatin1String(field) + QString::number(e.key);
    };
    // '<caption> "<typed>": not <what fits>'.
    const auto typed = [](const char *caption, const QString &text, const char *fits) {
        return QLatin1String(caption) + QStringLiteral(" \"") + text + QStringLiteral("\": not ") + QLatin1String(fits);
    };
    if (e.newTypeName.isEmpty() || e.newTypeName == kDeleteSensor) {
        r.type = e.oldType;
    } else {
        const QString index = TypeIndexFromNameExact(m_ctx, e.newTypeName);
        if (index.isEmpty())
            refuse("SensorType", typed("Type", e.newTypeName, "one of the types of the list"));
        r.type = index.toInt();
    }
    if (!r.leaves) {
        if (!IsValidDeviceCode(r.code))
            refuse("DeviceID", typed("DC", r.code, "a device code (a house code, then 1 to 3 digits)"));
        else if (r.codeUpper != e.oldCode.trimmed().toUpper())
            if (const QString own = OwnDeviceCodeUse(r.code, m_ctx.core.gBaseCode, m_ctx.core.gBaseCode2); !own.isEmpty())
                refuse("DeviceID", QStringLiteral("DC \"") + r.code + QStringLiteral("\": ") + own);
        r.field = SensorMapField(e.newField);
        if (!r.field.isEmpty() && !dbaccess::Dialect::isValidIdentifier(r.field))
            refuse("Database",
                   typed("DB Field", e.newField, "a valid database field name (letters, digits and _, at most 63)"));
        if (!calibrationText(e.newCalc))
            refuse("Calc", typed("Calc", e.newCalc, "a number, a device code or an expression without \" or ;"));
        if (!calibrationText(e.newAvg)
            || (!mapentries::sameCalibrationText(e.newAvg, e.oldAvg) && !mapentries::weightFits(e.newAvg)))
            refuse("Avg", typed("Avg", e.newAvg, mapentries::WeightWords));
        if (!IsPlainText(e.newName)) // its control characters stay out of the line
            refuse("SensorName", QStringLiteral("Name: not text without control characters"));
        if (!flagText(e.newReverse))
            refuse("Reverse", QStringLiteral("Rev Pol: not a ticked or clear box"));
        if (!flagText(e.newResolution))
            refuse("Resolution", QStringLiteral("Low Resolution: not a ticked or clear box"));
    }
    if (!bad.isEmpty())
        m_refused << r.label + QStringLiteral(" (") + bad.join(QStringLiteral(", ")) + QLatin1Char(')');
    r.kindChanged = isSwitchOrRelay(r.type) ? r.type != e.oldType : isSwitchOrRelay(e.oldType);
    r.sensorKey = devicesKey(e.sensorKey, r.type);
    // A type left as shown keeps the key the file gives: a type letter
    // edited by hand stays.
    if (!r.sensorKey.isEmpty() && r.type == e.oldType)
        r.sensorKey = e.sensorKey.trimmed();
    m_rows << r;
}

// Databases take Outside and outside as one column, and the host one device
// per code: two rows may share neither, in any letter case.
void SaveRun::checkUnique()
{
    QHash<QString, const PlannedRow *> fields, codes, keys;
    // Both rows' fields are marked: either may be the one to mend.
    auto clash = [this](QHash<QString, const PlannedRow *> &seen, const QString &value, const PlannedRow &r,
                        const char *field, const QString &what) {
        if (value.isEmpty())
            return;
        const QString k = value.toUpper();
        if (const auto it = seen.constFind(k); it != seen.constEnd()) {
            m_refused << r.label + QStringLiteral(" AND ") + it.value()->label + QStringLiteral(" have same ") + what + value;
            m_fields << QLatin1String(field) + QString::number(r.e.key)
                     << QLatin1String(field) + QString::number(it.value()->e.key);
        } else {
            seen.insert(k, &r);
        }
    };
    for (const PlannedRow &r : std::as_const(m_rows)) {
        if (r.leaves)
            continue;
        clash(fields, r.field, r, "Database", QStringLiteral("database entry of "));
        clash(codes, r.code, r, "DeviceID", QStringLiteral("DC "));
        clash(keys, r.sensorKey, r, "SensorType", QStringLiteral("sensor key of "));
    }
}

void SaveRun::buildEdits()
{
    using host::IniEdit;
    m_calsSection = m_ctx.hs->GetIniSectionNow(QStringLiteral("Cals"), kIniFile);
    for (const sensormap::IniItem &item : sensormap::splitSection(m_calsSection)) {
        const QString code = sensormap::unescapeKey(item.key).trimmed().toUpper();
        // An entry without Calc or Avg is none, as the page reads it.
        const bool empty = QString(item.value).remove(QLatin1Char('"')).remove(QLatin1Char(';')).isEmpty();
        if (!code.isEmpty() && !empty && !m_storedCals.contains(code))
            m_storedCals.insert(code, item.value);
    }
    m_edits << IniEdit::clear(QStringLiteral("Cals")) << IniEdit::clear(QStringLiteral("Database"))
            << IniEdit::clear(QStringLiteral("Devices"));
    for (const PlannedRow &r : std::as_const(m_rows)) {
        if (r.leaves)
            continue;
        const QString t = QString::number(r.type);
        // A sensor whose code had no [Database] entry gets none while no
        // field is given: its key's letter keeps its type.
        if (r.e.databaseEntry || !r.field.isEmpty() || r.e.sensorKey.isEmpty())
            m_edits << IniEdit::save(QStringLiteral("Database"), sensormap::escapeKey(r.codeUpper),
                                     QLatin1Char('"') + r.field + QLatin1Char(',') + t + QStringLiteral(",1\""));
        // A sensor's calibration the file keeps in [Cals] (the page shows
        // that one) stays there; its [Devices] entry keeps what it holds.
        const QString storedCals = r.e.sensorKey.isEmpty() ? QString() : storedCalsEntry(r);
        if (r.e.sensorKey.isEmpty() || !storedCals.isNull())
            m_edits << IniEdit::save(QStringLiteral("Cals"), sensormap::escapeKey(r.code),
                                     QLatin1Char('"') + r.e.newCalc + QLatin1Char(';') + r.e.newAvg + QLatin1Char('"'));
        if (!r.sensorKey.isEmpty()) {
            const QString third = isSwitchOrRelay(r.type) ? numberOf(r.e.newReverse)
                                  : !storedCals.isNull()
                                      ? storedCals
                                      : numberOf(r.e.newCalc) + QLatin1Char(';') + numberOf(r.e.newAvg);
            m_edits << IniEdit::save(QStringLiteral("Devices"), r.sensorKey,
                                     QLatin1Char('"') + r.codeUpper + QLatin1Char(',') + r.e.storedT05ID
                                         + QLatin1Char(',') + third + QLatin1Char(',') + r.e.errors
                                         + QLatin1Char(',') + numberOf(r.e.newResolution) + QLatin1Char('"'));
        }
    }
    keptCalibrations();
    otherPluginRows();
    QStringList before, after;
    for (const PlannedRow &r : std::as_const(m_rows)) {
        before << r.e.oldCode;
        if (!r.leaves)
            after << r.code;
    }
    const auto temperature = [this](const char *key, const char *def) {
        return m_ctx.hs->GetIniSetting(QStringLiteral("Temperature"), QLatin1String(key), QLatin1String(def), kIniFile);
    };
    const QString stored = m_ctx.hs->GetIniSetting(QStringLiteral("Group"), QStringLiteral("Default"), QString(), kIniFile);
    m_edits << IniEdit::save(QStringLiteral("Group"), QStringLiteral("Default"),
                             DefaultGroupAfterSave(stored, temperature("DefaultAggregate", "None"),
                                                   temperature("DefaultGraph", "LinSel"), before, after,
                                                   QStringLiteral("|0-1")));
}

// A calibration of a device on no row of the map (a host device without a
// [Database] entry, whose value the settings load calibrates all the same)
// stays as the file holds it: the page's rows are not all the calibrations
// in force. A row the user deleted takes its calibration along.
void SaveRun::keptCalibrations()
{
    QSet<QString> onRows;
    for (const PlannedRow &r : std::as_const(m_rows))
        onRows << r.e.oldCode.trimmed().toUpper() << r.codeUpper;
    QSet<QString> kept;
    for (const sensormap::IniItem &item : sensormap::splitSection(m_calsSection)) {
        const QString code = sensormap::unescapeKey(item.key).trimmed().toUpper();
        if (code.isEmpty() || onRows.contains(code) || kept.contains(code))
            continue;
        kept << code;
        m_edits << host::IniEdit::save(QStringLiteral("Cals"), item.key, item.value);
    }
}

// The other weather plug-in's element devices keep their [Database] rows:
// named entries while it is in use, empty ones otherwise. A device name that
// is no valid SQL name after its blanks are removed gets no entry.
void SaveRun::otherPluginRows()
{
    const SettingsVars &s = m_ctx.settings;
    if (s.NimbrixHouseCode.isEmpty())
        return;
    const auto &types = forecast::NimbrixElementType;
    for (int site = 0; site < s.NimbrixSiteCount; ++site) {
        for (int j = 1; j <= int(types.size()); ++j) {
            const int type = types[size_t(j - 1)];
            if (type == 28)
                continue;
            const QString code = s.NimbrixHouseCode + QString::number(j + 20 * site);
            const qint32 ref = hsDeviceExists(m_ctx, code);
            if (ref <= 0)
                continue;
            const host::DevicePtr dev = GetDeviceObject(m_ctx, ref);
            if (!dev)
                continue;
            if (s.DebugLog2)
                LogDebug(m_ctx, QStringLiteral("Sensor map: other weather plug-in house code ") + s.NimbrixHouseCode
                                    + QStringLiteral(", in use ") + BoolText(s.useNimbrix));
            QStringList keys{code};
            QStringList names{QString(dev->Name()).remove(QLatin1Char(' '))};
            if (s.AverageSites && site == 1) {
                keys << m_ctx.core.gBaseCode2 + QString::number(70 + j);
                names << QStringLiteral("Avg") + names.first();
            }
            for (int i = 0; i < keys.size(); ++i) {
                QString value = QStringLiteral("\"\"");
                if (s.useNimbrix) {
                    if (!dbaccess::Dialect::isValidIdentifier(names.at(i))) {
                        LogMessage(m_ctx, kLogSource, QStringLiteral("Sensor map: no database entry for ") + keys.at(i)
                                                       + QStringLiteral(", its name is no valid field name"));
                        continue;
                    }
                    value = QLatin1Char('"') + names.at(i) + QLatin1Char(',') + QString::number(type)
                            + QStringLiteral(",1\"");
                }
                m_edits << host::IniEdit::save(QStringLiteral("Database"),
                                               sensormap::escapeKey(keys.at(i).toUpper()), value);
            }
        }
    }
}

host::DevicePtr SaveRun::deviceOf(const QString &code)
{
    if (code.isEmpty())
        return nullptr;
    const qint32 ref = hsDeviceExists(m_ctx, code);
    if (ref == -1)
        return nullptr;
    return GetDeviceObject(m_ctx, ref);
}

void SaveRun::deleteOwn(const QString &code)
{
    const host::DevicePtr d = deviceOf(code);
    if (d && d->Interface().compare(kProduct, Qt::CaseInsensitive) == 0)
        DeleteHostDevice(m_ctx, d->ref());
}

void SaveRun::applyKind(host::DeviceClass &d, int type)
{
    const qint32 base = m_ctx.core.DeviceMiscBase;
    if (type == 11) {
        d.setIotype(0);
        d.setMisc(d.misc() | kStatusOnlyBit | base);
        d.setDev_type_string(QStringLiteral("Switch"));
    } else if (type == 12 || type == 10) {
        d.setIotype(1);
        d.setMisc(d.misc() & ~kStatusOnlyBit);
        d.setDev_type_string(type == 12 ? QStringLiteral("Relay") : QStringLiteral("LED"));
    } else {
        d.setIotype(2);
        d.setMisc(d.misc() | kStatusOnlyBit | base);
        d.setDev_type_string(QStringLiteral("Analog"));
    }
}

void SaveRun::kindStep(const PlannedRow &r)
{
    const QString oldCode = r.e.oldCode;
    if (r.kindChanged) {
        if (r.code != oldCode) {
            const host::DevicePtr d = deviceOf(oldCode);
            if (d && IsPluginDevice(*d) && (r.type == 10 || isSwitchOrRelay(r.type))) {
                applyKind(*d, r.type);
                if (r.type == 12)
                    d->setMisc(d->misc() | m_ctx.core.DeviceMiscBase);
                if (r.type == 10)
                    d->setDev_type_string(QStringLiteral("Relay"));
                else
                    d->setInterface(kProduct);
            }
        } else if (isSwitchOrRelay(r.type)) {
            const host::DevicePtr d = deviceOf(r.codeUpper);
            if (d && IsPluginDevice(*d)) {
                applyKind(*d, r.type);
                d->setInterface(kProduct);
            }
        } else {
            return;
        }
        if (r.field != r.e.oldField)
            renameStep(r, true);
        return;
    }
    if (r.field == r.e.oldField)
        return;
    renameStep(r, isSwitchOrRelay(r.type));
}

// A row that gives up a field (or table) another row keeps, a name the file
// mapped twice, starts a new one, made by the environment check after the
// save: renaming the shared one would carry the other device's history
// along. Of rows that all give one name up (a row leaving the map gives
// its name up too), the row of the code whose device wrote the history
// renames it (settings/fieldholders.h); the others start new, empty ones.
void SaveRun::renameStep(const PlannedRow &r, bool table)
{
    const QString old = r.e.oldField.trimmed().toUpper();
    if (old.isEmpty() || m_renamedFrom.contains(old))
        return;
    QList<sensormap::FieldGivenUp> givenUp;
    for (const PlannedRow &other : std::as_const(m_rows)) {
        if (other.e.oldField.trimmed().toUpper() != old)
            continue;
        if (&other != &r && !other.leaves && other.field.toUpper() == old)
            return;
        givenUp << sensormap::FieldGivenUp{other.e.oldCode.trimmed(), other.leaves ? QString() : other.field};
    }
    const QString renames = sensormap::codeThatRenames(m_ctx.sensors.FieldHolders, old, givenUp);
    if (renames.isEmpty() || renames.compare(r.e.oldCode.trimmed(), Qt::CaseInsensitive) != 0)
        return;
    m_renamedFrom << old;
    if (table)
        RenameDatabaseTable(m_ctx, r.e.oldField, r.field);
    else
        RenameDatabaseField(m_ctx, r.e.oldField, r.field);
}

// The [Devices] third field of a sensor row whose code (as shown) has a
// calibration in [Cals]; a null string when it has none.
QString SaveRun::storedCalsEntry(const PlannedRow &r) const
{
    if (!m_storedCals.contains(r.e.oldCode.trimmed().toUpper()))
        return QString();
    const QString stored = m_ctx.hs->GetIniSetting(QStringLiteral("Devices"), r.e.sensorKey.trimmed(), QString(), kIniFile);
    const QStringList parts = QString(stored).remove(QLatin1Char('"')).split(QLatin1Char(','));
    return parts.size() > 2 ? parts.at(2) : QStringLiteral("");
}

void SaveRun::nameStep(const PlannedRow &r)
{
    if (r.e.newName == r.e.oldName)
        return;
    if (r.e.newName.isEmpty()) {
        deleteOwn(r.e.oldCode);
        return;
    }
    const qsizetype blank = r.e.newName.indexOf(QLatin1Char(' '));
    const QString location = blank < 0 ? m_ctx.settings.TemperatureHouse : r.e.newName.left(blank);
    const QString name = blank < 0 ? r.e.newName : r.e.newName.mid(blank + 1);
    host::DevicePtr d = deviceOf(r.codeUpper);
    if (!d) {
        d = GetDeviceObject(m_ctx, NewHostDevice(m_ctx, name));
        if (!d)
            throw platform::HostError(QStringLiteral("no device object for the new device ") + r.codeUpper);
    } else if (!IsPluginDevice(*d)) {
        return; // another owner's device keeps its name
    }
    d->setName(name);
    d->setLocation(location);
    applyKind(*d, r.type);
    d->setHc(r.codeUpper.left(1));
    d->setDC(r.codeUpper.mid(1));
    d->setInterface(kProduct);
}

void SaveRun::deviceSteps(const PlannedRow &r)
{
    if (r.leaves) {
        deleteOwn(r.e.oldCode);
        return;
    }
    kindStep(r);
    nameStep(r);
}

QStringList SaveRun::check(const QList<SensorMapEdit> &rows)
{
    for (const SensorMapEdit &e : rows)
        checkRow(e);
    checkUnique();
    if (m_refused.isEmpty())
        buildEdits();
    return m_refused;
}

QString SaveRun::run(const QList<SensorMapEdit> &rows)
{
    if (!check(rows).isEmpty()) {
        m_ctx.setupPages.Post.RefusedFields << m_fields;
        RefuseChanges(m_ctx, QStringLiteral("Sensor"), m_refused);
        return m_ctx.setupPages.Post.RefusalLine;
    }
    host::HsApplication &hs = *m_ctx.hs;
    SaveSettings(m_ctx, kIniFile,
                 mapentries::fewestEdits([&](const QString &section) { return hs.GetIniSection(section, kIniFile); },
                                         m_edits));
    for (const PlannedRow &r : std::as_const(m_rows)) {
        try {
            deviceSteps(r);
        } catch (const std::exception &e) {
            LogMessage(m_ctx, kLogSource, QStringLiteral("Sensor ClientRequest ") + r.label, e);
        }
    }
    InitINIVariables(m_ctx);
    CreateEnvironment(m_ctx);
    markLeftBehind();
    return QString();
}

// A device a moved row leaves behind (the bus sensors holding a board's
// fixed units moved elsewhere) is read by nothing now: it is marked as not
// read, as a device of a board that went away, so its last value is not
// taken for a current reading; a reading that reaches it again takes the
// mark off.
void SaveRun::markLeftBehind()
{
    QSet<QString> taken;
    for (const PlannedRow &r : std::as_const(m_rows))
        if (!r.leaves)
            taken << r.codeUpper;
    QStringList left;
    for (const PlannedRow &r : std::as_const(m_rows)) {
        const QString old = r.e.oldCode.trimmed();
        if (r.leaves || old.isEmpty() || taken.contains(old.toUpper()))
            continue;
        // Another owner's device is still read by its owner.
        const host::DevicePtr d = deviceOf(old);
        if (d && IsPluginDevice(*d))
            left << old;
    }
    NoteBoardLost(m_ctx, left);
}

} // namespace

QString SensorMapRowLabel(const SensorMapEdit &row)
{
    if (!row.sensorKey.isEmpty())
        return row.sensorKey;
    if (!row.oldCode.isEmpty())
        return row.oldCode;
    return QStringLiteral("new row");
}

QString DefaultGroupAfterSave(const QString &stored, const QString &aggregate, const QString &graph,
                              const QStringList &before, const QStringList &after, const QString &newEntryTail)
{
    const auto upper = [](const QStringList &codes) {
        QSet<QString> out;
        for (const QString &c : codes) {
            if (!c.trimmed().isEmpty())
                out.insert(c.trimmed().toUpper());
        }
        return out;
    };
    const QSet<QString> was = upper(before), is = upper(after);
    const auto codeOf = [](const QString &entry) {
        const qsizetype open = entry.indexOf(QLatin1Char('"'));
        const qsizetype close = open < 0 ? -1 : entry.indexOf(QLatin1Char('"'), open + 1);
        return close < 0 ? entry.trimmed().toUpper() : entry.mid(open + 1, close - open - 1).trimmed().toUpper();
    };
    QStringList parts;
    QSet<QString> listed;
    const QStringList fields = stored.split(QLatin1Char(','));
    if (stored.trimmed().isEmpty() || fields.size() < 2) {
        parts << QLatin1Char('"') + aggregate + QLatin1Char('"') << QLatin1Char('"') + graph + QLatin1Char('"');
    } else {
        parts << fields.at(0) << fields.at(1);
        for (qsizetype i = 2; i < fields.size(); ++i) {
            const QString code = codeOf(fields.at(i));
            if (was.contains(code) && !is.contains(code))
                continue; // taken out of the map by this save
            parts << fields.at(i);
            listed.insert(code);
        }
    }
    const bool fresh = stored.trimmed().isEmpty() || fields.size() < 2;
    for (const QString &code : after) {
        const QString c = code.trimmed().toUpper();
        if (c.isEmpty() || listed.contains(c) || (!fresh && was.contains(c)))
            continue;
        listed.insert(c);
        parts << QLatin1Char('"') + code.trimmed() + QLatin1Char('"') + newEntryTail;
    }
    return parts.join(QLatin1Char(','));
}

QString SensorMapField(const QString &typed)
{
    QString f = typed;
    f.remove(QLatin1Char(' '));
    if (!f.isEmpty()) {
        const QChar c = f.at(0).toUpper();
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            f.prepend(QLatin1Char('s'));
    }
    return f;
}

QString CheckSensorMap(PluginContext &ctx, const QList<SensorMapEdit> &rows)
{
    SaveRun run(ctx);
    const QStringList refused = run.check(rows);
    return refused.isEmpty() ? QString()
                             : QStringLiteral("Sensor Changes not accepted: ") + refused.join(QStringLiteral(", "));
}

QString SaveSensorMap(PluginContext &ctx, const QList<SensorMapEdit> &rows)
{
    SaveRun run(ctx);
    return run.run(rows);
}
