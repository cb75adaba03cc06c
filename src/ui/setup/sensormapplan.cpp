#include "ui/setup/sensormapplan.h"

#include "platform/database/dialect.h"
#include "core/mapentries.h"
#include "core/sensortypes.h"
#include "settings/sensormapformat.h"
#include "ui/setup/sensorrecords.h"
#include "ui/setup/setupvalues.h"

#include <QRegularExpression>

namespace {

QString q(const char *s) { return QLatin1String(s); }

MapOp write(const char *section, const QString &key, const QString &value)
{
    MapOp op;
    op.section = q(section);
    op.key = key;
    op.value = value;
    return op;
}

MapOp databaseWrite(const QString &code, const QString &field, int type)
{
    return write("Database", sensormap::escapeKey(code.toUpper()),
                 Quoted(field + QLatin1Char(',') + QString::number(type) + QStringLiteral(",1")));
}

MapOp logOp(const QString &text, bool debug)
{
    MapOp op;
    op.kind = MapOp::Kind::Log;
    op.value = text;
    op.debug = debug;
    return op;
}

bool isDiscrete(int i) { return i >= kFirstDiscrete && i < kFirstUser; }
bool onPluginHouse(const SensorMapInputs &in, const QString &code)
{
    const QString hc = code.left(1);
    return !hc.isEmpty() && (hc == in.gBaseCode || hc == in.gBaseCode2);
}

int rowType(const SensorMapInputs &in, int i)
{
    const SensorRowValue &r = in.rows.at(i);
    if (i < kAnalogRows)
        return r.analogType;
    if (isDiscrete(i))
        return onPluginHouse(in, r.code) && r.isOutput ? 12 : 11;
    return UserItemType(r.userItem);
}

void databaseSteps(const SensorMapInputs &in, QList<MapOp> &ops)
{
    for (int i = 0; i < kAnalogRows; ++i) {
        if (!in.rows.at(i).code.isEmpty())
            ops << databaseWrite(in.rows.at(i).code, in.rows.at(i).field, rowType(in, i));
    }
    for (int i = kRows - 1; i >= kFirstUser; --i) {
        if (!in.rows.at(i).code.isEmpty())
            ops << databaseWrite(in.rows.at(i).code, in.rows.at(i).field, rowType(in, i));
    }
    if (!in.nimbrixHouseCode.isEmpty()) {
        static constexpr int types[15] = {0, 1, 2, 3, 4, 5, 8, 6, 0, 0, 28, 27, 0, 26, 28};
        for (int s = 0; s < in.nimbrixSiteCount; ++s) {
            for (int e = 1; e <= 15; ++e) {
                const int type = types[e - 1];
                if (type == 28)
                    continue;
                const QString station = in.nimbrixHouseCode + QString::number(20 * s + e);
                const auto name = in.stationName ? in.stationName(station) : std::nullopt;
                if (!name)
                    continue;
                const QString average = in.gBaseCode2 + QString::number(e + 70);
                const bool withAverage = s == 1 && in.averageSites;
                if (in.useNimbrix) {
                    QString bare = *name;
                    bare.remove(QLatin1Char(' '));
                    // A name that is no identifier would become a refused field.
                    if (!dbaccess::Dialect::isValidIdentifier(bare) || !dbaccess::Dialect::isValidIdentifier(q("Avg") + bare)) {
                        ops << logOp(QStringLiteral("Nimbrix device ") + station + QStringLiteral(" name ") + bare
                                         + QStringLiteral(" is not a valid database field; not mapped"),
                                     false);
                        continue;
                    }
                    ops << databaseWrite(station, bare, type);
                    if (withAverage)
                        ops << databaseWrite(average, q("Avg") + bare, type);
                } else {
                    ops << write("Database", sensormap::escapeKey(station.toUpper()), q("\"\""));
                    if (withAverage)
                        ops << write("Database", sensormap::escapeKey(average.toUpper()), q("\"\""));
                }
            }
        }
    }
    for (int i = kFirstDiscrete; i < kFirstUser; ++i) {
        const SensorRowValue &r = in.rows.at(i);
        if (r.code.isEmpty())
            continue;
        if (onPluginHouse(in, r.code)) {
            MapOp kind;
            kind.kind = MapOp::Kind::DeviceKind;
            kind.key = r.code;
            kind.output = r.isOutput;
            ops << kind;
        }
        ops << databaseWrite(r.code, r.field, rowType(in, i));
    }
}

// Step 7: each row claims the old entry of its code; returns the claims.
QList<bool> claimSteps(const SensorMapInputs &in, QList<MapOp> &ops)
{
    QList<bool> claimed(in.logged.size(), false);
    QList<std::pair<QString, QString>> renames;
    QList<bool> renameTable;
    for (int i = 0; i < kRows; ++i) {
        const SensorRowValue &r = in.rows.at(i);
        bool matched = false;
        for (qsizetype j = 0; j < in.logged.size(); ++j) {
            const OldMapEntry &e = in.logged.at(j);
            if (in.debugLog2)
                ops << logOp(QStringLiteral("%1/%2 DC:%3=%4 | DB:%5=%6").arg(i).arg(j).arg(e.code, r.code, r.field, e.field), true);
            if (claimed[j] || r.code.isEmpty() || r.code.compare(e.code, Qt::CaseInsensitive) != 0)
                continue;
            claimed[j] = true;
            matched = true;
            if (e.field.compare(r.field, Qt::CaseInsensitive) != 0 && !e.field.isEmpty() && !r.field.isEmpty()) {
                renames << std::make_pair(e.field, r.field);
                renameTable << isDiscrete(i);
            }
            break;
        }
        if (!matched && !r.name.trimmed().isEmpty() && !r.code.trimmed().isEmpty()) {
            const qsizetype blank = r.name.indexOf(QLatin1Char(' '));
            MapOp create;
            create.kind = MapOp::Kind::CreateDevice;
            create.key = r.code;
            create.a = blank < 0 ? in.temperatureHouse : r.name.left(blank);
            create.b = blank < 0 ? r.name : r.name.mid(blank + 1);
            create.value = r.name;
            ops << create;
        }
    }
    // The renames run as one batch (in one transaction), which moves names
    // that reuse each other's through temporary ones.
    for (qsizetype k = 0; k < renames.size(); ++k) {
        MapOp op;
        op.kind = MapOp::Kind::Rename;
        op.table = renameTable[k];
        op.a = renames[k].first;
        op.b = renames[k].second;
        ops << op;
    }
    return claimed;
}

void calsStep(const SensorMapInputs &in, QList<MapOp> &ops)
{
    MapOp clear;
    clear.kind = MapOp::Kind::ClearCals;
    ops << clear;
    QSet<QString> written;
    for (int i = 0; i < kAnalogRows; ++i) {
        const SensorRowValue &r = in.rows.at(i);
        if (r.sensorKey.isEmpty() && !r.code.isEmpty()) {
            ops << write("Cals", sensormap::escapeKey(r.code), Quoted(r.bias));
            written << r.code.toUpper();
        }
    }
    // Calibrations of devices that stay mapped but are on no analog row
    // (user and discrete rows, kept entries) are written back unchanged, and
    // so are those of devices no row showed (a host device without a
    // [Database] entry, whose value the settings load calibrates all the
    // same): only a row the user emptied takes its calibration along.
    QSet<QString> mapped;
    for (const SensorRowValue &r : in.rows)
        if (!r.code.isEmpty())
            mapped << r.code.toUpper();
    for (const OldMapEntry &e : in.logged)
        if (!in.shownCodes.contains(e.code.toUpper()))
            mapped << e.code.toUpper();
    for (const auto &[key, value] : in.oldCals) {
        const QString code = sensormap::unescapeKey(key).toUpper();
        if ((mapped.contains(code) || !in.shownCodes.contains(code)) && !written.contains(code)) {
            ops << write("Cals", key, value);
            written << code;
        }
    }
}

bool protectedEntry(const SensorMapInputs &in, const QString &code)
{
    if (!in.nimbrixHouseCode.isEmpty() && code.left(1).toUpper() == in.nimbrixHouseCode)
        return true;
    if (!in.gBaseCode2.isEmpty() && code.left(1) == in.gBaseCode2) {
        const QString rest = code.mid(1);
        qsizetype n = 0;
        while (n < rest.size() && rest.at(n).isDigit())
            ++n;
        return rest.left(n).toInt() >= 70;
    }
    return false;
}

void removalSteps(const SensorMapInputs &in, const QList<bool> &claimed, QList<MapOp> &ops)
{
    for (qsizetype j = 0; j < in.logged.size(); ++j) {
        const QString code = in.logged.at(j).code;
        if (claimed[j] || code.isEmpty())
            continue;
        if (in.debugLog2)
            ops << logOp(QStringLiteral("SensorDeviceCode(%1)=%2, NimbrixHouseCode=%3,gBaseCode2=%4")
                             .arg(j)
                             .arg(code, in.nimbrixHouseCode, in.gBaseCode2),
                         true);
        // Entries no row showed at load stay as they are.
        if (protectedEntry(in, code) || !in.shownCodes.contains(code.toUpper()))
            continue;
        if (in.debugLog2)
            ops << logOp(QStringLiteral("Clearing %1|%2").arg(j).arg(code), true);
        ops << write("Database", sensormap::escapeKey(code.toUpper()), q("\"\""));
        for (const auto &[key, device] : in.sensors) {
            if (!key.isEmpty() && device.compare(code, Qt::CaseInsensitive) == 0)
                ops << write("Devices", key.toUpper(), q("\"\""));
        }
        if (!in.csvCodes.contains(code.toUpper())) {
            MapOp remove;
            remove.kind = MapOp::Kind::RemoveDevice;
            remove.key = code;
            remove.a = in.logged.at(j).field;
            ops << remove;
        }
    }
}

// A code a row showed at load that no row keeps and the running map does
// not hold (the file gained it since the start): its [Database] entry is
// taken out all the same, so emptying the row is a way out of a field the
// file maps twice.
void shownEntriesLeft(const SensorMapInputs &in, QList<MapOp> &ops)
{
    if (!in.storedFields)
        return;
    QSet<QString> kept;
    for (const SensorRowValue &r : in.rows)
        kept << r.code.toUpper();
    for (const OldMapEntry &e : in.logged)
        kept << e.code.toUpper();
    QStringList codes = in.shownCodes.values();
    codes.sort();
    for (const QString &code : std::as_const(codes)) {
        if (!kept.contains(code) && in.storedFields->contains(code) && !protectedEntry(in, code))
            ops << write("Database", sensormap::escapeKey(code), q("\"\""));
    }
}

QString devicesValue(const SensorRowValue &r, const QString &third)
{
    return Quoted(r.code.toUpper() + QLatin1Char(',') + r.t05id + QLatin1Char(',') + third + QLatin1Char(',') + r.errors
                  + QLatin1Char(',') + r.resolution);
}

void devicesSteps(const SensorMapInputs &in, QList<MapOp> &ops)
{
    for (int i = 0; i < kAnalogRows; ++i) {
        const SensorRowValue &r = in.rows.at(i);
        const QString id = r.sensorKey.trimmed();
        if (id.size() < 16)
            continue;
        QString key = id.left(16) + sensortypes::TypeLetter(r.analogType);
        if (id.size() >= 18)
            key += id.at(17);
        if (id != key)
            ops << write("Devices", id, q("deleted"));
        ops << write("Devices", key, devicesValue(r, r.bias));
    }
    for (int i = kFirstDiscrete; i < kRows; ++i) {
        const SensorRowValue &r = in.rows.at(i);
        QString key = r.sensorKey.toUpper();
        const QString chan = key.size() < 18 ? QString() : key.mid(17);
        QString twin;
        QString third;
        if (isDiscrete(i)) {
            third = r.reversePolarity ? q("1") : q("0");
            if (key.size() > 15) {
                const bool output = r.isOutput;
                const QString base = key.left(16);
                key = base + sensortypes::TypeLetter(output ? 12 : 11) + chan;
                twin = base + sensortypes::TypeLetter(output ? 11 : 12) + chan;
            }
        }
        if (key.isEmpty())
            continue;
        ops << write("Devices", key, devicesValue(r, third));
        if (!twin.isEmpty())
            ops << write("Devices", twin, q("deleted"));
    }
}

} // namespace

SensorMapPlan BuildSensorMapPlan(const SensorMapInputs &in)
{
    SensorMapPlan plan;
    databaseSteps(in, plan.databaseEntries);
    const QList<bool> claimed = claimSteps(in, plan.devicesAndRenames);
    calsStep(in, plan.devicesAndRenames);
    removalSteps(in, claimed, plan.devicesAndRenames);
    shownEntriesLeft(in, plan.devicesAndRenames);
    devicesSteps(in, plan.devicesAndRenames);
    return plan;
}

namespace {

struct Use
{
    QString code;
    QString field;
    bool table = false;
};

// The codes the save maps to fields: the rows', then the entries no row
// showed that the file still holds.
QList<Use> fieldUses(const SensorMapInputs &in)
{
    QList<Use> uses;
    for (int i = 0; i < kRows && i < in.rows.size(); ++i) {
        if (!in.rows.at(i).code.isEmpty())
            uses << Use{in.rows.at(i).code, in.rows.at(i).field, isDiscrete(i)};
    }
    for (const OldMapEntry &e : in.logged) {
        const QString code = e.code.toUpper();
        if (e.code.isEmpty() || in.shownCodes.contains(code))
            continue;
        if (!in.storedFields)
            uses << Use{e.code, e.field, false};
        else if (in.storedFields->contains(code))
            uses << Use{e.code, in.storedFields->value(code), false};
    }
    return uses;
}

} // namespace

QStringList DuplicateFieldNotes(const SensorMapInputs &in)
{
    const QList<Use> uses = fieldUses(in);
    QStringList notes;
    QSet<QString> told;
    for (qsizetype i = 0; i < uses.size(); ++i) {
        const QString field = uses[i].field;
        if (field.isEmpty() || told.contains(field.toUpper()))
            continue;
        QStringList codes{uses[i].code};
        for (qsizetype j = i + 1; j < uses.size(); ++j)
            if (field.compare(uses[j].field, Qt::CaseInsensitive) == 0)
                codes << uses[j].code;
        if (codes.size() < 2)
            continue;
        told << field.toUpper();
        notes << QStringLiteral("The database field %1 is mapped to %2 in Vorlanta.ini [Database]: empty the Virtual "
                                "Device box of the row that should not keep it (its [Database] entry is taken out) or "
                                "give it another field, then press Update.")
                     .arg(field, codes.join(QStringLiteral(" and ")));
    }
    return notes;
}

QStringList CheckSensorMap(const SensorMapInputs &in, const std::function<bool(const QString &, bool)> &nameExists)
{
    const QList<Use> uses = fieldUses(in);
    QStringList problems;
    QString fields;
    for (qsizetype i = 0; i < uses.size(); ++i)
        for (qsizetype j = i + 1; j < uses.size(); ++j)
            if (!uses[i].field.isEmpty() && uses[i].field.compare(uses[j].field, Qt::CaseInsensitive) == 0)
                fields += QLatin1Char(',') + uses[i].field;
    if (!fields.isEmpty()) {
        problems << QStringLiteral("All database fields must be unique in the map between virtual devices to database "
                                   "field, problem field(s) are ")
                        + fields.mid(1);
        problems << DuplicateFieldNotes(in);
    }
    for (qsizetype i = 0; i < uses.size(); ++i)
        for (qsizetype j = i + 1; j < uses.size(); ++j)
            if (uses[i].code.compare(uses[j].code, Qt::CaseInsensitive) == 0)
                problems << QStringLiteral("The device code %1 is used twice").arg(uses[j].code);
    for (const Use &u : std::as_const(uses)) {
        if (!u.field.isEmpty() && !dbaccess::Dialect::isValidIdentifier(u.field))
            problems << QStringLiteral("%1 is not a valid database field name (letters, digits and _, at most 63)").arg(u.field);
        if (!IsValidDeviceCode(u.code))
            problems << QStringLiteral("%1 is not a valid device code (a house code, then 1 to 3 digits)").arg(u.code);
    }
    // A weight or a code the user typed; what a row showed is what runs, and
    // is not checked again.
    for (int i = 0; i < kRows && i < in.rows.size(); ++i) {
        const SensorRowValue &r = in.rows.at(i);
        const QString label = r.sensorKey.isEmpty() ? r.code : r.sensorKey;
        if (!r.code.isEmpty() && r.code.trimmed().compare(r.loadedCode.trimmed(), Qt::CaseInsensitive) != 0)
            if (const QString own = OwnDeviceCodeUse(r.code, in.gBaseCode, in.gBaseCode2); !own.isEmpty())
                problems << QStringLiteral("Virtual Device %1 of %2: %3").arg(r.code, label, own);
        if (i >= kAnalogRows)
            continue;
        const QString avg = r.bias.section(QLatin1Char(';'), 1);
        if (!mapentries::sameCalibrationText(avg, r.loadedBias.section(QLatin1Char(';'), 1))
            && !mapentries::weightFits(avg))
            problems << QStringLiteral("Cal / Avg \"%1\" of %2: the Avg after \";\" is not %3")
                            .arg(r.bias, label, QLatin1String(mapentries::WeightWords));
    }
    // A rename onto a name that exists and is not renamed away in this save
    // would point the row at another sensor's history.
    if (nameExists) {
        const SensorMapPlan plan = BuildSensorMapPlan(in);
        QSet<QString> renamedAway;
        for (const MapOp &op : plan.devicesAndRenames)
            if (op.kind == MapOp::Kind::Rename)
                renamedAway << op.a.toLower();
        for (const MapOp &op : plan.devicesAndRenames) {
            if (op.kind != MapOp::Kind::Rename)
                continue;
            if (!renamedAway.contains(op.b.toLower()) && nameExists(op.b, op.table))
                problems << QStringLiteral("%1 cannot be renamed to %2: that name exists in the database").arg(op.a, op.b);
        }
    }
    return problems;
}
