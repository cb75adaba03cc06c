#include "ui/setup/sensormapplan.h"

#include "platform/database/dialect.h"
#include "core/mapentries.h"
#include "core/sensortypes.h"
#include "settings/fieldholders.h"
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

// The fields (upper case) the save keeps where they are: the field of a row
// that holds the one its code had (in the running map, else in the file),
// and the field of an entry no row showed, which stays as it is.
QSet<QString> keptFields(const SensorMapInputs &in)
{
    QSet<QString> kept;
    for (const SensorRowValue &r : in.rows) {
        if (r.code.isEmpty() || r.field.isEmpty())
            continue;
        std::optional<QString> had;
        for (const OldMapEntry &e : in.logged)
            if (!had && e.code.compare(r.code, Qt::CaseInsensitive) == 0)
                had = e.field;
        if (!had && in.storedFields && in.storedFields->contains(r.code.toUpper()))
            had = in.storedFields->value(r.code.toUpper());
        if (had && had->compare(r.field, Qt::CaseInsensitive) == 0)
            kept << r.field.toUpper();
    }
    for (const OldMapEntry &e : in.logged) {
        const QString code = e.code.toUpper();
        if (e.code.isEmpty() || in.shownCodes.contains(code))
            continue;
        const QString field = !in.storedFields ? e.field : in.storedFields->value(code);
        if (!field.isEmpty())
            kept << field.toUpper();
    }
    return kept;
}

// The renames of step 7, each row's claim (the running map's entry of its
// code, -1 for none) given. A row that gives up a field another row keeps
// (a field the file mapped twice) starts a new column or table: renaming
// the shared one would carry the other device's history along to it. Of
// rows that all give one field up (an emptied row's entry too), only the
// row of the code whose device wrote the history renames it
// (settings/fieldholders.h), whatever the codes' order.
QList<MapOp> renameSteps(const SensorMapInputs &in, const QList<int> &claimOf, const QList<bool> &claimed)
{
    QHash<QString, QList<sensormap::FieldGivenUp>> givenUp; // upper-case field
    for (int i = 0; i < kRows; ++i) {
        const int j = claimOf.value(i, -1);
        const OldMapEntry *e = j < 0 ? nullptr : &in.logged.at(j);
        if (e && !e->field.isEmpty() && e->field.compare(in.rows.at(i).field, Qt::CaseInsensitive) != 0)
            givenUp[e->field.toUpper()] << sensormap::FieldGivenUp{in.rows.at(i).code, in.rows.at(i).field};
    }
    for (qsizetype j = 0; j < in.logged.size(); ++j) {
        const OldMapEntry &e = in.logged.at(j);
        if (!claimed[j] && !e.field.isEmpty() && in.shownCodes.contains(e.code.toUpper()))
            givenUp[e.field.toUpper()] << sensormap::FieldGivenUp{e.code, QString()};
    }
    QList<MapOp> ops;
    QSet<QString> keepOrRenamed = keptFields(in);
    for (int i = 0; i < kRows; ++i) {
        const SensorRowValue &r = in.rows.at(i);
        const int j = claimOf.value(i, -1);
        if (j < 0)
            continue;
        const QString old = in.logged.at(j).field;
        if (old.compare(r.field, Qt::CaseInsensitive) == 0 || old.isEmpty() || r.field.isEmpty()
            || keepOrRenamed.contains(old.toUpper()))
            continue;
        const QString renames = sensormap::codeThatRenames(in.holders, old, givenUp.value(old.toUpper()));
        if (renames.compare(r.code, Qt::CaseInsensitive) != 0)
            continue;
        keepOrRenamed << old.toUpper();
        MapOp op;
        op.kind = MapOp::Kind::Rename;
        op.table = isDiscrete(i);
        op.a = old;
        op.b = r.field;
        ops << op;
    }
    return ops;
}

// Step 7: each row claims the old entry of its code; returns the claims.
QList<bool> claimSteps(const SensorMapInputs &in, QList<MapOp> &ops)
{
    QList<bool> claimed(in.logged.size(), false);
    QList<int> claimOf(kRows, -1);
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
            claimOf[i] = int(j);
            matched = true;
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
    ops << renameSteps(in, claimOf, claimed);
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

// The codes (upper case) whose [Database] entries the second phase writes:
// the rows' and the other weather plug-in's devices'. An emptied row's
// entry is taken out only where that phase did not write it again.
QSet<QString> writtenCodes(const QList<MapOp> &databaseEntries)
{
    QSet<QString> codes;
    for (const MapOp &op : databaseEntries)
        if (op.kind == MapOp::Kind::Write && op.section == q("Database"))
            codes << sensormap::unescapeKey(op.key).toUpper();
    return codes;
}

MapOp removal(const char *section, const QString &key)
{
    MapOp op;
    op.kind = MapOp::Kind::Remove;
    op.section = q(section);
    op.key = key;
    return op;
}

void removalSteps(const SensorMapInputs &in, const QList<bool> &claimed, const QSet<QString> &written,
                  QList<MapOp> &ops)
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
        // Entries no row showed at load stay as they are; a row the user
        // emptied takes its entry out, whatever its code (a relay's too).
        if (written.contains(code.toUpper()) || !in.shownCodes.contains(code.toUpper()))
            continue;
        if (in.debugLog2)
            ops << logOp(QStringLiteral("Clearing %1|%2").arg(j).arg(code), true);
        ops << removal("Database", sensormap::escapeKey(code.toUpper()));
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
void shownEntriesLeft(const SensorMapInputs &in, const QSet<QString> &written, QList<MapOp> &ops)
{
    if (!in.storedFields)
        return;
    QSet<QString> kept = written;
    for (const SensorRowValue &r : in.rows)
        kept << r.code.toUpper();
    for (const OldMapEntry &e : in.logged)
        kept << e.code.toUpper();
    QStringList codes = in.shownCodes.values();
    codes.sort();
    for (const QString &code : std::as_const(codes)) {
        if (!kept.contains(code) && in.storedFields->contains(code))
            ops << removal("Database", sensormap::escapeKey(code));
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
        // A type left as shown keeps the key the file gives (a type letter
        // edited by hand stays); a type chosen anew takes its letter.
        if (r.analogType == r.loadedType)
            key = id;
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
    const QSet<QString> written = writtenCodes(plan.databaseEntries);
    removalSteps(in, claimed, written, plan.devicesAndRenames);
    shownEntriesLeft(in, written, plan.devicesAndRenames);
    devicesSteps(in, plan.devicesAndRenames);
    return plan;
}

namespace {

struct Use
{
    QString code;
    QString field;
    int row = -1; // -1: an entry no row shows
};

// The caption of the tab that shows a row.
QString tabOfRow(int row)
{
    if (row < kAnalogRows)
        return QStringLiteral("Analog (%1)").arg(std::min(row / 12, 3) + 1);
    if (isDiscrete(row))
        return QStringLiteral("Discrete (%1)").arg((row - kFirstDiscrete) / 12 + 1);
    return q("User/Misc");
}

// The codes the save maps to fields: the rows', then the entries no row
// showed that the file still holds (those of the running map and those
// added to the file since). A row whose entry the Update leaves out (its
// entry taken out of the file since the window read it, the row left as
// loaded: sparingLaterEdits) maps nothing.
QList<Use> fieldUses(const SensorMapInputs &in)
{
    QList<Use> uses;
    for (int i = 0; i < kRows && i < in.rows.size(); ++i) {
        const SensorRowValue &r = in.rows.at(i);
        if (r.code.isEmpty())
            continue;
        const QString code = r.code.toUpper();
        const bool asLoaded = r.code.compare(r.loadedCode, Qt::CaseInsensitive) == 0
                              && r.field.compare(r.loadedField, Qt::CaseInsensitive) == 0;
        if (asLoaded && in.storedFields && in.loadedCodes.contains(code) && !in.storedFields->contains(code))
            continue;
        uses << Use{r.code, r.field, i};
    }
    QSet<QString> listed;
    for (const OldMapEntry &e : in.logged) {
        const QString code = e.code.toUpper();
        if (e.code.isEmpty() || in.shownCodes.contains(code) || listed.contains(code))
            continue;
        listed << code;
        if (!in.storedFields)
            uses << Use{e.code, e.field};
        else if (in.storedFields->contains(code))
            uses << Use{e.code, in.storedFields->value(code)};
    }
    if (in.storedFields) {
        QStringList codes = in.storedFields->keys();
        codes.sort();
        for (const QString &code : std::as_const(codes))
            if (!listed.contains(code) && !in.shownCodes.contains(code))
                uses << Use{code, in.storedFields->value(code)};
    }
    return uses;
}

// "R20 and R29 on the Analog (1) tab", "S70 on the Discrete (1) tab and
// R29 on no row of the window".
QString whereTheCodesAre(const QList<Use> &uses)
{
    QStringList tabs;
    QHash<QString, QStringList> codesOn;
    for (const Use &u : uses) {
        const QString tab = u.row < 0 ? QString() : tabOfRow(u.row);
        if (!tabs.contains(tab))
            tabs << tab;
        codesOn[tab] << u.code;
    }
    QStringList parts;
    for (const QString &tab : std::as_const(tabs))
        parts << codesOn.value(tab).join(q(" and "))
                     + (tab.isEmpty() ? q(" on no row of the window (its entry is mended in the file)")
                                      : QStringLiteral(" on the %1 tab").arg(tab));
    return parts.join(q(" and "));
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
        QList<Use> sharing{uses[i]};
        for (qsizetype j = i + 1; j < uses.size(); ++j)
            if (field.compare(uses[j].field, Qt::CaseInsensitive) == 0)
                sharing << uses[j];
        if (sharing.size() < 2)
            continue;
        told << field.toUpper();
        // The Discrete tabs head the column "Database Table": on/off devices
        // keep their history in a table of their own.
        bool tables = true;
        QStringList codes;
        for (const Use &u : std::as_const(sharing)) {
            tables = tables && u.row >= 0 && isDiscrete(u.row);
            codes << u.code;
        }
        const QString column = tables ? q("Database Table") : q("Database Field");
        const QString what = tables ? q("table") : q("field");
        const QString newOne = tables ? q("table") : q("column");
        // Where the history goes when every row gives the name up.
        const QString keeper = sensormap::historyKeeper(in.holders, field, codes);
        const QString allGiveUp =
            keeper.isEmpty()
                ? QStringLiteral("; given up by every row, the %1 stays in the database with its history and each row "
                                 "gets a new, empty %2")
                      .arg(what, newOne)
                : QStringLiteral("; given up by every row, its history goes with %1, whose device wrote it").arg(keeper);
        notes << QStringLiteral("The database %1 %2 is mapped to %3 in Vorlanta.ini [Database], %4: empty the "
                                "Virtual Device box of the row that should not keep it (its [Database] entry is taken "
                                "out) or give it another %5 (a new, empty %6; the %1 and its history stay with the "
                                "other code%7), then press Update.")
                     .arg(what, field, codes.join(q(" and ")), whereTheCodesAre(sharing), column, newOne, allGiveUp);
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
