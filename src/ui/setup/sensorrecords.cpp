/*
 * Builds one list of sensor records from three sections of settings text, each a run of
 * NUL-separated key=value entries, and maps codes and types to the forms rows use. The device
 * entries come first, then database entries whose code has no record yet, and last the calibration
 * entries, which fill in the bias of records without a sensor key. Records are matched by the
 * padded code, so each pass must pad before it compares. The functions at the end sort records
 * into row classes and convert between type numbers and list positions.
 */
#include "ui/setup/sensorrecords.h"

#include "sensors/sensorstate.h"
#include "core/sensortypes.h"
#include "settings/sensormapformat.h"

#include <algorithm>
#include <cmath>

namespace {

QString stripped(QString text)
{
    return text.remove(QLatin1Char('"'));
}

// The number a text begins with, 0 when none (as a basic Val reads it).
double leadingNumber(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype n = 0;
    while (n < t.size()
           && (t.at(n).isDigit() || t.at(n) == QLatin1Char('.')
               || (n == 0 && (t.at(n) == QLatin1Char('-') || t.at(n) == QLatin1Char('+')))))
        ++n;
    return t.left(n).toDouble();
}

// Unlike leadingNumber, the whole text must be a number: "12x" gives nothing. Halves round away
// from zero, so "2.5" gives 3.
std::optional<int> numeric(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || text.trimmed().isEmpty())
        return std::nullopt;
    return int(std::lround(v));
}

QString outOfRangeCode(const QString &code)
{
    QString c = code.toUpper();
    return c.replace(QLatin1Char('\''), QStringLiteral("--1")).replace(QLatin1Char('`'), QStringLiteral("--2"));
}

// Text that is no number gives type 0 without a count or a log line. A number outside 0 to 34 also
// gives type 0, but is logged and counted under type 0.
void countType(SensorRecordset &out, SensorRecord &r, const QString &typeText, const QString &code)
{
    const auto type = numeric(typeText);
    if (!type) {
        r.SensorType = 0;
        return;
    }
    if (*type < 0 || *type > 34) {
        out.logLines << QStringLiteral("Sensor ") + outOfRangeCode(code) + QStringLiteral(" has an out of range type value of ")
                            + QString::number(*type);
        out.typeCount[0] += 1;
        r.SensorType = 0;
        return;
    }
    r.SensorType = *type;
    out.typeCount[size_t(*type)] += 1;
}

// An entry's value reads code, T05 id, bias, errors, resolution. "K=A1,1234,0.5,0,2" gives
// DeviceID "A01", T05ID "1234", Bias "0.5", empty Errors and Resolution 2.
void devicesPass(const RecordsetInputs &in, SensorRecordset &out)
{
    const QString text = stripped(in.devices);
    if (text.isEmpty())
        return;
    for (const QString &entry : text.split(QChar(0))) {
        if (entry.trimmed().isEmpty())
            continue;
        const QStringList parts = entry.split(QLatin1Char('='));
        if (parts.size() < 2 || parts.at(0).trimmed().isEmpty() || parts.at(1) == QLatin1String("deleted"))
            continue;
        const QString key = parts.at(0);
        const QString value = parts.at(1);
        SensorRecord r;
        QString code, port, dbValue;
        bool gives = true;
        // The running sensor list supplies the T05 id for an entry with an empty value; a value
        // with two or more fields overrides it below. The port is kept for the "97" case.
        if (in.sensors) {
            const int last = in.sensors->ubound() - 1;
            for (int j = 0; j <= last; ++j) {
                if (in.sensors->SerialNumber.value(j) == key) {
                    r.T05ID = in.sensors->SensorT05ID.value(j);
                    port = in.sensors->SensorPort.value(j);
                    port.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
                    break;
                }
            }
        }
        if (!value.trimmed().isEmpty()) {
            const QStringList f = value.split(QLatin1Char(','));
            // An entry with an empty value still makes a record, but one with a value needs at
            // least three fields.
            gives = false;
            if (f.size() >= 2)
                r.T05ID = f.at(1);
            if (f.size() >= 3) {
                r.Bias = f.at(2);
                gives = true;
            }
            if (f.size() >= 4)
                r.Errors = f.at(3) == QLatin1String("0") ? QString() : f.at(3);
            if (f.size() >= 5)
                r.Resolution = int(std::lround(leadingNumber(f.at(4))));
            // Unescaped only after the splits, so a character this restores cannot act as a
            // separator.
            code = sensormap::unescapeKey(f.at(0));
        }
        if (!code.isEmpty()) {
            r.DeviceID = PaddedCode(code);
            if (in.databaseValue)
                dbValue = sensormap::unescapeKey(stripped(in.databaseValue(code)));
        }
        if (!gives)
            continue;
        // Keeps the id as it was before the two rewrites below.
        r.StoredT05ID = r.T05ID;
        if (!code.isEmpty() && in.deviceName)
            r.SensorName = in.deviceName(code).value_or(QString());
        if (!key.endsWith(QLatin1Char('Q')) && r.T05ID.startsWith(QLatin1String("97")))
            r.T05ID = port;
        r.SensorID = key.toUpper();
        // Tested after the port has been put in, so a port beginning with "00:" is cleared too.
        if (r.T05ID.startsWith(QLatin1String("00:")))
            r.T05ID.clear();
        const QStringList d = dbValue.split(QLatin1Char(','));
        if (!code.isEmpty() && !dbValue.trimmed().isEmpty() && d.size() >= 3) {
            r.Database = d.at(0);
            countType(out, r, d.at(1), code);
        } else {
            // Without a [Database] entry the key's type letter is the type:
            // a relay "...Y" shows (and is saved) as a relay.
            r.SensorType = sensortypes::TypeOfKey(key);
        }
        out.records << r;
    }
}

int findRecord(const SensorRecordset &out, const QString &padded, bool withoutSensorKey = false)
{
    for (qsizetype i = 0; i < out.records.size(); ++i) {
        if (out.records.at(i).DeviceID == padded && (!withoutSensorKey || out.records.at(i).SensorID.isEmpty()))
            return int(i);
    }
    return -1;
}

// Adds a record for each code not yet present, so a device entry wins over a database entry, and
// the first of two entries for one code wins. SensorID stays empty here, which is how calsPass
// recognises these records.
void databasePass(const RecordsetInputs &in, SensorRecordset &out)
{
    const QString text = sensormap::unescapeKey(stripped(in.database));
    if (text.isEmpty())
        return;
    for (const QString &entry : text.split(QChar(0))) {
        const QStringList parts = entry.split(QLatin1Char('='));
        if (entry.trimmed().isEmpty() || parts.size() < 2)
            continue;
        const QStringList f = parts.at(1).split(QLatin1Char(','));
        if (f.size() < 3)
            continue;
        const QString key = parts.at(0);
        if (findRecord(out, PaddedCode(key)) >= 0)
            continue;
        SensorRecord r;
        if (in.deviceName)
            r.SensorName = in.deviceName(key).value_or(QString());
        r.DeviceID = PaddedCode(key);
        r.Database = f.at(0);
        countType(out, r, f.at(1), key);
        out.records << r;
    }
}

// Every value of a device without a sensor key (a Calc with its Avg part,
// a device code, an expression) is its bias, so that saving writes it back.
void calsPass(const RecordsetInputs &in, SensorRecordset &out)
{
    const QString text = sensormap::unescapeKey(stripped(in.cals));
    if (text.isEmpty())
        return;
    for (const QString &entry : text.split(QChar(0))) {
        // Only the first '=' separates, so an expression containing another '=' stays whole.
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (entry.trimmed().isEmpty() || eq < 0)
            continue;
        // Records with a sensor key are passed over, as their bias came from the device entry.
        const int i = findRecord(out, PaddedCode(entry.left(eq)), true);
        if (i >= 0)
            out.records[i].Bias = entry.mid(eq + 1);
    }
}

} // namespace

QString PaddedCode(const QString &code)
{
    QString c = code.toUpper();
    // Measured before the replacements, which lengthen the code: "a1" becomes "A01", and "'1"
    // becomes "--11" and then "--101". The added zero makes A2 sort before A10 as text.
    const bool two = code.size() == 2;
    c.replace(QLatin1Char('\''), QStringLiteral("--1")).replace(QLatin1Char('`'), QStringLiteral("--2"));
    if (two)
        c.insert(c.size() - 1, QLatin1Char('0'));
    return c;
}

QString ShownCode(const QString &padded)
{
    QString c = padded;
    // The marks must be restored before the length test: "--101" becomes "'01", and only then is
    // it three characters long and loses its zero, giving "'1". "A10" keeps its zero, which is not
    // in the middle.
    c.replace(QStringLiteral("--1"), QStringLiteral("'")).replace(QStringLiteral("--2"), QStringLiteral("`"));
    if (c.size() == 3 && c.at(1) == QLatin1Char('0'))
        c = QString(c.at(0)) + c.at(2);
    return c;
}

SensorRecordset SetupSensorRecordset(const RecordsetInputs &in)
{
    SensorRecordset out;
    // The order matters: databasePass skips codes that devicesPass found, and calsPass can fill
    // only records that already exist.
    devicesPass(in, out);
    databasePass(in, out);
    calsPass(in, out);
    return out;
}

// Types 19 and 21, and numbers outside 0 to 34, belong to no class, so ClassRecords leaves them
// out of the three row classes.
RowClass ClassOfType(int type)
{
    if ((type >= 0 && type <= 10) || type == 13 || type == 14 || (type >= 22 && type <= 34))
        return RowClass::Analog;
    if ((type >= 15 && type <= 18) || type == 20)
        return RowClass::User;
    if (type == 11 || type == 12)
        return RowClass::Discrete;
    return RowClass::None;
}

QList<SensorRecord> ClassRecords(const QList<SensorRecord> &records, RowClass rowClass)
{
    QList<SensorRecord> out;
    for (const SensorRecord &r : records) {
        if (ClassOfType(r.SensorType) == rowClass)
            out << r;
    }
    // Equal type and code keep their section order.
    std::stable_sort(out.begin(), out.end(), [](const SensorRecord &a, const SensorRecord &b) {
        if (a.SensorType != b.SensorType)
            return a.SensorType < b.SensorType;
        return a.DeviceID < b.DeviceID;
    });
    return out;
}

// The list closes the gaps in the analog types: items 11 and 12 are types 13 and 14, and items 13
// to 25 are types 22 to 34. No upper limit is checked.
int AnalogItemType(int item)
{
    if (item < 0)
        return -1;
    if (item <= 10)
        return item;
    if (item == 11)
        return 13;
    if (item == 12)
        return 14;
    return item + 9;
}

// Reverses AnalogItemType. A type that is not analog gives 0, the same item as type 0, so the
// result alone cannot tell them apart.
int AnalogTypeItem(int type)
{
    if (type >= 0 && type <= 10)
        return type;
    if (type == 13)
        return 11;
    if (type == 14)
        return 12;
    if (type >= 22 && type <= 34)
        return type - 9;
    return 0;
}

// Items 0 and 1 both mean type 20; items 2 to 5 are types 15 to 18.
int UserItemType(int item)
{
    return item < 2 ? 20 : item + 13;
}

// Type 20 comes back as item 1, so item 0 does not survive a round trip; 0 is left for types that
// are not user types.
int UserTypeItem(int type)
{
    return type == 20 ? 1 : (type >= 15 && type <= 18 ? type - 13 : 0);
}
