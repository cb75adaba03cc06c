// The Sensors page's table and its fill from the sensor map.
#include "web/setup/sensorrecordset.h"

#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"

#include <QCryptographicHash>
#include <QHash>
#include <algorithm>
#include <cmath>

namespace websetup {

namespace {

const QString kIniFile = QStringLiteral("Vorlanta.ini");

enum class FieldKind { Text, Number };
struct SortField
{
    const char *name; // upper case
    FieldKind kind;
};
// `kind` decides whether sort() reads a field through numberField() or textField(). A name added
// here needs a branch in that function too, since an unmatched name falls through to Key or
// DeviceID; KEY and DEVICEID themselves rely on that fall-through.
constexpr SortField kSortFields[] = {
    {"SENSORNAME", FieldKind::Text}, {"SENSORID", FieldKind::Text},   {"RESOLUTION", FieldKind::Number},
    {"SENSORTYPE", FieldKind::Number}, {"T05ID", FieldKind::Text},    {"REVERSE", FieldKind::Number},
    {"AVG", FieldKind::Text},        {"SORTDEVICEID", FieldKind::Text}, {"DATABASE", FieldKind::Text},
    {"CALC", FieldKind::Text},       {"ERRORS", FieldKind::Text},     {"KEY", FieldKind::Number},
    {"DEVICEID", FieldKind::Text},
};

QString textField(const SensorRow &r, const QString &field)
{
    if (field == u"SENSORNAME") return r.SensorName;
    if (field == u"SENSORID") return r.SensorID;
    if (field == u"T05ID") return r.T05ID;
    if (field == u"AVG") return r.Avg;
    if (field == u"SORTDEVICEID") return r.SortDeviceID;
    if (field == u"DATABASE") return r.Database;
    if (field == u"CALC") return r.Calc;
    if (field == u"ERRORS") return r.Errors;
    return r.DeviceID;
}

qint32 numberField(const SensorRow &r, const QString &field)
{
    if (field == u"RESOLUTION") return r.Resolution;
    if (field == u"SENSORTYPE") return r.SensorType;
    if (field == u"REVERSE") return r.Reverse;
    return r.Key;
}

// Zero stands for anything unusable: a value that is not finite, or of magnitude 2e9 or more. The
// limit lies inside the qint32 range, because casting a double beyond that range is undefined in
// C++.
qint32 roundedLeadingNumber(const QString &text)
{
    const double v = RoundHalfEven(Val(text));
    return std::isfinite(v) && std::abs(v) < 2e9 ? qint32(v) : 0;
}

// Only a reference of -1 counts as missing. Any other reference that yields no object throws,
// which ends the whole fill instead of showing a blank name.
QString deviceName(PluginContext &ctx, qint32 ref, const QString &missing)
{
    if (ref == -1)
        return missing;
    const host::DevicePtr dev = GetDeviceObject(ctx, ref);
    if (!dev)
        throw platform::HostError(QStringLiteral("no device object for reference %1").arg(ref));
    return dev->Location() + QLatin1Char(' ') + dev->Name();
}

// Location and name of the host devices, by code. A newer host gives all
// its devices in one walk, which a table of hundreds of rows would
// otherwise ask for one look-up each; an older host is asked per code.
class DeviceNames
{
public:
    explicit DeviceNames(PluginContext &ctx) : m_ctx(ctx)
    {
        // The early returns leave m_walked false, and of() then asks the host once per code.
        if (!ctx.core.gHostV2)
            return;
        const std::unique_ptr<host::DeviceEnumerator> e = ctx.hs->GetDeviceEnumerator();
        if (!e)
            return;
        while (!e->Finished()) {
            const host::DevicePtr d = e->GetNext();
            if (!d)
                continue;
            const QString code = d->code().toUpper();
            // The first device met with a code keeps it; later ones with the same code in another
            // letter case are passed over.
            if (!m_names.contains(code))
                m_names.insert(code, d->Location() + QLatin1Char(' ') + d->Name());
        }
        // Set only once the walk has run to its end. From then on a code absent from m_names is
        // reported as missing without asking the host again, even if the walk found nothing.
        m_walked = true;
    }
    QString of(const QString &code, const QString &missing)
    {
        if (!m_walked)
            return deviceName(m_ctx, hsDeviceExists(m_ctx, code), missing);
        const auto it = m_names.constFind(code.toUpper());
        return it == m_names.constEnd() ? missing : it.value();
    }

private:
    PluginContext &m_ctx;
    QHash<QString, QString> m_names;
    bool m_walked = false;
};

// The [Database] values by device code in upper case (quotes removed, "\["
// turned back); the first entry of a code counts, as a look-up finds it.
QHash<QString, QString> databaseLines(const QStringList &entries)
{
    QHash<QString, QString> lines;
    for (const QString &entry : entries) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = entry.left(eq).trimmed().toUpper();
        // Keeps the text up to a second "=", as splitKeyValue() does: "A1=temp,3,x=y" is stored
        // under "A1" as "temp,3,x".
        if (!lines.contains(key))
            lines.insert(key, entry.mid(eq + 1).section(QLatin1Char('='), 0, 0));
    }
    return lines;
}

// The type of a [Database] value's second part: its number when numeric
// and within 0..34 (out of range is logged), else 0.
qint32 typeOf(PluginContext &ctx, const QString &part, const QString &deviceId)
{
    if (!IsNumeric(part))
        return 0;
    const qint32 t = roundedLeadingNumber(part.trimmed());
    if (t < 0 || t > 34) {
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Sensor ") + deviceId + QStringLiteral(" has an out of range type value of ")
                       + QString::number(t));
        return 0;
    }
    return t;
}

// The first row of each SortDeviceID, as the table's filter finds it.
class RowIndex
{
public:
    // Indexes the rows present now. Rows added later are seen only when they go through append(),
    // so each pass that needs the look-up builds its own index once the earlier pass is done.
    explicit RowIndex(SensorRecordset &table) : m_table(table)
    {
        for (int i = 0; i < table.rows.size(); ++i) {
            if (!m_first.contains(table.rows.at(i).SortDeviceID))
                m_first.insert(table.rows.at(i).SortDeviceID, i);
        }
    }
    // The pointer leads into the table's list and is good only until the next append(), which may
    // move the rows. The index therefore holds positions, not pointers.
    SensorRow *find(const QString &sortDeviceId)
    {
        const auto it = m_first.constFind(sortDeviceId);
        return it == m_first.constEnd() ? nullptr : &m_table.rows[it.value()];
    }
    void append(const SensorRow &row)
    {
        // Must come before the append: the size of the list is at this moment the position the new
        // row will take.
        if (!m_first.contains(row.SortDeviceID))
            m_first.insert(row.SortDeviceID, int(m_table.rows.size()));
        m_table.rows.append(row);
    }

private:
    SensorRecordset &m_table;
    QHash<QString, int> m_first;
};

// Entries come back from the host as one text separated by NUL characters. For [Devices] the "\["
// is left in place here, and addSensorRows() turns it back in the device code alone. Empty entries
// can occur, so callers skip them.
QStringList sectionEntries(PluginContext &ctx, const QString &section)
{
    QString text = ctx.hs->GetIniSection(section, kIniFile);
    text.remove(QLatin1Char('"'));
    if (section != QLatin1String("Devices"))
        text.replace(QStringLiteral("\\["), QStringLiteral("["));
    return text.isEmpty() ? QStringList() : text.split(QChar(0));
}

// Anything after a second "=" is dropped, and an entry without "=" gives an empty value.
void splitKeyValue(const QString &entry, QString &key, QString &value)
{
    const QStringList kv = entry.split(QLatin1Char('='));
    key = kv.value(0);
    value = kv.value(1);
}

// Pass 1: one row per [Devices] entry.
void addSensorRows(PluginContext &ctx, SensorRecordset &table, qint32 &counter, DeviceNames &names,
                   const QHash<QString, QString> &database)
{
    const SensorTable &list = ctx.sensors.SensorList;
    const QString typeQ = sensortypes::TypeLetter(sensortypes::Thermochron);
    for (const QString &entry : sectionEntries(ctx, QStringLiteral("Devices"))) {
        if (entry.trimmed().isEmpty() || !entry.contains(QLatin1Char('=')))
            continue;
        QString key, value;
        splitKeyValue(entry, key, value);
        if (key.trimmed().isEmpty() || value == u"deleted")
            continue;
        SensorRow row;
        QString t05, port, code;
        // Exact, case-sensitive match within the first ubound() slots. The cut starts at 0, so the
        // position found also fits SensorT05ID and SensorPort.
        const int slot = list.SerialNumber.mid(0, std::max(0, list.ubound())).indexOf(key);
        if (slot >= 0) {
            t05 = list.SensorT05ID.value(slot);
            port = list.SensorPort.value(slot);
            port.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
        }
        QString databaseLine;
        // The parts are code, T05ID, "calc;avg", errors and resolution. "A5,97x,1;0.5,0,1" gives
        // code A5, Calc "1", Avg "0.5", no errors and Resolution 1. An entry with an empty value
        // still gets a row, filled from SensorList; one with only one or two parts gets none.
        if (!value.trimmed().isEmpty()) {
            const QStringList parts = value.split(QLatin1Char(','));
            if (parts.size() < 3)
                continue;
            t05 = parts.at(1);
            // Kept apart from t05, which may be replaced by the port or cleared below, so that the
            // stored text is still at hand.
            row.StoredT05ID = parts.at(1);
            if (!parts.at(2).isEmpty()) {
                const QStringList ca = parts.at(2).split(QLatin1Char(';'));
                row.Calc = ca.value(0);
                row.Avg = ca.value(1);
            }
            if (parts.size() > 3)
                row.Errors = parts.at(3) == u"0" ? QString() : parts.at(3);
            if (parts.size() > 4)
                row.Resolution = roundedLeadingNumber(parts.at(4));
            code = parts.at(0);
            code.replace(QStringLiteral("\\["), QStringLiteral("["));
        }
        if (!code.isEmpty()) {
            row.DeviceID = EscapeDeviceID(code);
            row.SortDeviceID = SortDeviceIDOf(row.DeviceID);
            // Looked up by the plain code, not by row.DeviceID: the keys of `database` are trimmed
            // and in upper case but not escaped, so a code with a quote mark would not be found by
            // its escaped form.
            databaseLine = database.value(code.trimmed().toUpper());
        }
        row.SensorName = code.isEmpty() ? QStringLiteral(" ") : names.of(code, QStringLiteral(" "));
        // For these adapters the port is shown instead, empty when the key has no slot in
        // SensorList. The "00:" test has to follow, as it applies to a port put in here as well.
        if (!key.endsWith(typeQ)
            && (t05.startsWith(u"97") || t05.startsWith(QLatin1String("USB"), Qt::CaseInsensitive)))
            t05 = port;
        if (t05.startsWith(u"00:"))
            t05.clear();
        row.T05ID = t05;
        row.SensorID = key.toUpper();
        // Taken from the calibration text of [Devices]. addCalibrations() may replace Calc later
        // but leaves this value as it is.
        row.Reverse = roundedLeadingNumber(row.Calc);
        if (!code.isEmpty() && !databaseLine.trimmed().isEmpty()) {
            const QStringList parts = databaseLine.split(QLatin1Char(','));
            // A value with fewer than three parts counts as no [Database] entry, so the type then
            // comes from the key.
            if (parts.size() >= 3) {
                row.Database = parts.at(0);
                row.SensorType = typeOf(ctx, parts.at(1), row.DeviceID);
                row.DatabaseEntry = true;
            }
        }
        // Without a [Database] entry the key's type letter is the type (a
        // relay "...Y" stays a relay when the page is saved as shown).
        if (!row.DatabaseEntry)
            row.SensorType = sensortypes::TypeOfKey(row.SensorID);
        row.Key = ++counter;
        table.rows.append(row);
    }
}

// Pass 2: a row per [Database] device that no sensor row shows.
void addDeviceRows(PluginContext &ctx, SensorRecordset &table, qint32 &counter, DeviceNames &names,
                   const QStringList &entries)
{
    // Built after pass 1, so it knows the sensor rows. As new rows are added through it, a second
    // entry with the same SortDeviceID is skipped too: "A1" and "A01" both give "A01", and the
    // first one wins.
    RowIndex index(table);
    for (const QString &entry : entries) {
        if (entry.trimmed().isEmpty() || !entry.contains(QLatin1Char('=')))
            continue;
        QString key, value;
        splitKeyValue(entry, key, value);
        const QStringList parts = value.split(QLatin1Char(','));
        if (parts.size() < 3)
            continue;
        SensorRow row;
        row.DeviceID = EscapeDeviceID(key);
        row.SortDeviceID = SortDeviceIDOf(row.DeviceID);
        if (index.find(row.SortDeviceID))
            continue;
        row.SensorName = names.of(key, QString());
        row.Database = parts.at(0);
        row.SensorType = typeOf(ctx, parts.at(1), row.DeviceID);
        row.DatabaseEntry = true;
        row.Key = ++counter;
        index.append(row);
    }
}

// Pass 3: [Cals] calibrations of rows that exist.
void addCalibrations(PluginContext &ctx, SensorRecordset &table, qint32 &counter)
{
    RowIndex index(table);
    for (const QString &entry : sectionEntries(ctx, QStringLiteral("Cals"))) {
        if (entry.trimmed().isEmpty() || !entry.contains(QLatin1Char('=')))
            continue;
        QString key, value;
        splitKeyValue(entry, key, value);
        const QStringList ca = value.split(QLatin1Char(';'));
        const QString calc = value.isEmpty() ? QString() : ca.value(0);
        const QString avg = value.isEmpty() ? QString() : ca.value(1);
        // An entry with neither text leaves the row's values from [Devices] alone. With either one
        // present both are replaced, so "A1=1.5;" sets Calc to "1.5" and empties Avg.
        if (calc.isEmpty() && avg.isEmpty())
            continue;
        if (SensorRow *row = index.find(SortDeviceIDOf(EscapeDeviceID(key)))) {
            row->Calc = calc;
            row->Avg = avg;
            // The row takes a fresh number, which moves it behind the others in Key order. Numbers
            // stay unique because the counter only rises; the row's former number is left unused.
            row->Key = ++counter;
        }
    }
}

} // namespace

// The names offered for sorting. KEY and DEVICEID are left out here, yet sort() accepts them.
const QStringList &SensorRecordset::SortableFields()
{
    static const QStringList fields = [] {
        QStringList f;
        for (const SortField &s : kSortFields) {
            const QString n = QString::fromLatin1(s.name);
            if (n != u"KEY" && n != u"DEVICEID")
                f << n;
        }
        return f;
    }();
    return fields;
}

SensorRow *SensorRecordset::findBySortDeviceID(const QString &sortDeviceId)
{
    for (SensorRow &r : rows) {
        if (r.SortDeviceID == sortDeviceId)
            return &r;
    }
    return nullptr;
}

// Takes a field name and an optional ASC or DESC, in any letter case, such as "sensorname desc".
// Every refusal returns false before a row is moved.
bool SensorRecordset::sort(const QString &spec)
{
    const QStringList words = spec.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty() || words.size() > 2)
        return false;
    const QString field = words.at(0).toUpper();
    bool descending = false;
    if (words.size() == 2) {
        if (words.at(1).compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0)
            descending = true;
        else if (words.at(1).compare(QLatin1String("ASC"), Qt::CaseInsensitive) != 0)
            return false;
    }
    const auto it = std::find_if(std::begin(kSortFields), std::end(kSortFields),
                                 [&](const SortField &f) { return field == QLatin1String(f.name); });
    if (it == std::end(kSortFields))
        return false;
    const FieldKind kind = it->kind;
    std::stable_sort(rows.begin(), rows.end(), [&](const SensorRow &a, const SensorRow &b) {
        int c = 0;
        if (kind == FieldKind::Number) {
            const qint32 x = numberField(a, field), y = numberField(b, field);
            c = x < y ? -1 : (x > y ? 1 : 0);
        } else {
            c = textField(a, field).compare(textField(b, field), Qt::CaseInsensitive);
        }
        // Descending order turns the comparison round instead of reversing the result, so rows
        // with equal values keep their earlier order in both directions.
        return descending ? c > 0 : c < 0;
    });
    return true;
}

// The result is in upper case, and UnescapeDeviceID() does not bring the original case back: "a'"
// becomes "A--1" and then "A'".
QString EscapeDeviceID(const QString &code)
{
    QString id = code.toUpper();
    id.replace(QLatin1Char('\''), QStringLiteral("--1"));
    id.replace(QLatin1Char('`'), QStringLiteral("--2"));
    return id;
}

QString UnescapeDeviceID(const QString &id)
{
    QString code = id;
    code.replace(QStringLiteral("--1"), QStringLiteral("'"));
    code.replace(QStringLiteral("--2"), QStringLiteral("`"));
    return code;
}

// Pads a two-character id so that text order follows the number: "A2" becomes "A02" and sorts
// before "A10". Expects the escaped id; "A'" is by then "A--1", four characters long, and stays as
// it is.
QString SortDeviceIDOf(const QString &deviceId)
{
    if (deviceId.size() != 2)
        return deviceId;
    return deviceId.left(1) + QLatin1Char('0') + deviceId.right(1);
}

// Fills the table in three passes that share one counter, so Key numbers run on from 1. The order
// matters: pass 2 skips devices pass 1 has shown, and pass 3 only changes rows already there. Rows
// are appended, so the caller passes an empty table. After a caught exception the rows gathered so
// far remain, without the closing row and with `complete` not set here.
void PopulateORS(PluginContext &ctx, SensorRecordset &table)
{
    qint32 counter = 0;
    try {
        DeviceNames names(ctx);
        const QStringList database = sectionEntries(ctx, QStringLiteral("Database"));
        addSensorRows(ctx, table, counter, names, databaseLines(database));
        addDeviceRows(ctx, table, counter, names, database);
        addCalibrations(ctx, table, counter);
        SensorRow closing;
        // Added after the last pass, so the empty row has the highest Key.
        closing.Key = counter + 1;
        table.rows.append(closing);
        table.complete = true;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("PopulateORS"), e);
    }
    table.fingerprint = SensorMapFingerprint(table);
}

// Rows are hashed in Key order, so sorting the table does not change the result. T05ID,
// StoredT05ID and Errors are not part of it; a change in those alone gives the same fingerprint.
QString SensorMapFingerprint(const SensorRecordset &table)
{
    QList<const SensorRow *> rows;
    for (const SensorRow &r : table.rows)
        rows << &r;
    std::stable_sort(rows.begin(), rows.end(), [](const SensorRow *a, const SensorRow *b) { return a->Key < b->Key; });
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QChar unit(0x1f);
    for (const SensorRow *r : std::as_const(rows)) {
        const QStringList fields{QString::number(r->Key), r->SensorID, r->DeviceID, QString::number(r->DatabaseEntry),
                                 r->SensorName, QString::number(r->SensorType), r->Calc, r->Avg,
                                 QString::number(r->Resolution), QString::number(r->Reverse), r->Database};
        // The two control characters end fields and rows, so that "ab","c" and "a","bc" do not
        // hash alike.
        hash.addData((fields.join(unit) + QChar(0x1e)).toUtf8());
    }
    hash.addData(QByteArray::number(table.complete));
    // 18 bytes make exactly 24 Base64 characters, with no "=" padding, and the URL alphabet avoids
    // "+" and "/".
    return QString::fromLatin1(hash.result().left(18).toBase64(QByteArray::Base64UrlEncoding));
}

// An empty name gives "-1" and an unknown one "0", which is also the index of the first type.
// TypeIndexFromNameExact() is for callers that must tell those two apart.
QString TypeIndexFromName(PluginContext &ctx, const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("-1");
    const auto &names = ctx.sensors.SensorTypeName;
    for (int i = 0; i < int(names.size()); ++i) {
        if (names.at(i) == name)
            return QString::number(i);
    }
    return QStringLiteral("0");
}

QString TypeIndexFromNameExact(PluginContext &ctx, const QString &name)
{
    if (name.isEmpty())
        return QString();
    const QString index = TypeIndexFromName(ctx, name);
    // "0" is believed only when the first type really has this name; otherwise the name is unknown
    // and the result is empty. The type list must hold at least one name for this check.
    return index != u"0" || ctx.sensors.SensorTypeName.at(0) == name ? index : QString();
}

QString GetIniSettingNoQuotes(PluginContext &ctx, const QString &section, const QString &key, const QString &def,
                              const QString &file)
{
    return ctx.hs->GetIniSetting(section, key, def, file).remove(QLatin1Char('"'));
}

} // namespace websetup
