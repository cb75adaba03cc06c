#include "core/mapentries.h"

#include "core/devicecode.h"
#include "core/vbconvert.h"

#include <QStringList>
#include <optional>

namespace mapentries {

namespace {

QString unquoted(const QString &value)
{
    return QString(value).remove(QLatin1Char('"')).trimmed();
}

// A count or flag: its number, empty as 0; nothing for a text that is no number.
std::optional<double> numberOf(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0.0;
    if (!IsNumeric(t))
        return std::nullopt;
    try {
        return CDbl(t);
    } catch (const VbError &) {
        return std::nullopt;
    }
}

bool sameNumberOrText(const QString &a, const QString &b)
{
    const auto x = numberOf(a), y = numberOf(b);
    if (x && y)
        return *x == *y;
    return !x && !y && a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

QString field(const QStringList &fields, int i)
{
    return i < fields.size() ? fields.at(i) : QString();
}

// A Calc or Avg as the load takes it: a number by its value, any other text
// (a device code, an expression, or nothing at all) as that text. An empty
// Calc is no 0: beside a weight the reading is averaged with what it names,
// which is nothing, and comes out halved.
struct Part
{
    bool number = false;
    double value = 0;
    QString text; // trimmed, upper case; numbers have none

    bool operator==(const Part &) const = default;
    bool isZero() const { return number && value == 0; }
    bool isEmpty() const { return !number && text.isEmpty(); }
};

Part partOf(const QString &text)
{
    const QString t = text.trimmed();
    if (IsNumeric(t)) {
        try {
            return {true, CDbl(t), QString()};
        } catch (const VbError &) {
        }
    }
    return {false, 0, t.toUpper()};
}

// The calibration the load makes of a Calc and an Avg: none, or a bias and
// a weight. Whether a text names a device is known only at the load, so a
// text counts as asking for a calibration and two texts are one meaning
// only as one text. A weight of 0 (or none) smooths nothing.
struct Calibration
{
    bool made = false;
    Part bias;
    Part weight;

    bool operator==(const Calibration &) const = default;
};

// A [Devices] entry's third field: a zero or empty Calc without an Avg
// makes no calibration; an Avg that is there makes one, also beside an
// empty Calc.
Calibration devicesCalibration(const QString &calc, const QString &avg)
{
    const Part c = partOf(calc);
    const Part w = avg.trimmed().isEmpty() ? Part{true, 0, QString()} : partOf(avg);
    if ((c.isZero() && w.isZero()) || (c.isEmpty() && avg.trimmed().isEmpty()))
        return {};
    return {true, c, w};
}

// A [Cals] value: its Calc, when there is one, makes the device's value an
// expression the periodic logging computes ("0" too); a calibration is
// made only for a bias or weight other than 0.
struct CalsMeaning
{
    std::optional<Part> expression;
    Calibration calibration;

    bool operator==(const CalsMeaning &) const = default;
};

CalsMeaning calsMeaning(const QString &calc, const QString &avg)
{
    CalsMeaning m;
    const Part c = partOf(calc), a = partOf(avg);
    if (!c.isEmpty())
        m.expression = c;
    const auto asks = [](const Part &p) { return !p.isZero() && !p.isEmpty(); };
    if (asks(c) || asks(a))
        m.calibration = {true, c, a.isEmpty() ? Part{true, 0, QString()} : a};
    return m;
}

// "Calc[;Avg]": a missing Avg is an empty one.
bool sameCalcAndAvg(bool devices, const QString &a, const QString &b)
{
    const QStringList x = a.split(QLatin1Char(';')), y = b.split(QLatin1Char(';'));
    if (x.size() > 2 || y.size() > 2)
        return a.trimmed() == b.trimmed();
    if (devices)
        return devicesCalibration(field(x, 0), field(x, 1)) == devicesCalibration(field(y, 0), field(y, 1));
    return calsMeaning(field(x, 0), field(x, 1)) == calsMeaning(field(y, 0), field(y, 1));
}

bool sameDevices(const QString &a, const QString &b)
{
    const QStringList x = a.split(QLatin1Char(',')), y = b.split(QLatin1Char(','));
    // "deleted", an empty value and entries of another shape mean only themselves.
    if (x.size() != 5 || y.size() != 5)
        return a == b;
    return field(x, 0).trimmed().compare(field(y, 0).trimmed(), Qt::CaseInsensitive) == 0
           && field(x, 1).trimmed() == field(y, 1).trimmed() && sameCalcAndAvg(true, field(x, 2), field(y, 2))
           && sameNumberOrText(field(x, 3), field(y, 3)) && sameNumberOrText(field(x, 4), field(y, 4));
}

bool sameDatabase(const QString &a, const QString &b)
{
    const QStringList x = a.split(QLatin1Char(',')), y = b.split(QLatin1Char(','));
    if (x.size() != 3 || y.size() != 3)
        return a == b;
    return field(x, 0).trimmed() == field(y, 0).trimmed() && sameNumberOrText(field(x, 1), field(y, 1))
           && sameNumberOrText(field(x, 2), field(y, 2));
}

bool sameName(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

struct Item
{
    QString key;
    QString value;
};

QList<Item> itemsOf(const QString &sectionText)
{
    QList<Item> items;
    if (sectionText.isEmpty())
        return items;
    for (const QString &entry : sectionText.split(QChar(0))) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq > 0)
            items.append({entry.left(eq).trimmed(), entry.mid(eq + 1).trimmed()});
    }
    return items;
}

const Item *find(const QList<Item> &items, const QString &key)
{
    for (const Item &i : items) {
        if (sameName(i.key, key))
            return &i;
    }
    return nullptr;
}

void put(QList<Item> &items, const QString &key, const QString &value)
{
    for (Item &i : items) {
        if (sameName(i.key, key)) {
            i.value = value;
            return;
        }
    }
    items.append({key, value});
}

// A value that says the key has no entry, written for a key that has none,
// changes nothing: a [Devices] "deleted" marker, a [Cals] calibration that
// does nothing (no offset, no weight: the load makes no entry of it).
bool noEntryMarker(const QString &section, const QString &value)
{
    if (sameName(section, QStringLiteral("Devices")))
        return unquoted(value) == u"deleted";
    return sameName(section, QStringLiteral("Cals")) && sameCalcAndAvg(false, unquoted(value), QString());
}

QList<host::IniEdit> sectionEdits(const QString &section, const QList<Item> &stored, const QList<host::IniEdit> &edits)
{
    QList<Item> after = stored;
    for (const host::IniEdit &e : edits) {
        if (!sameName(e.section, section))
            continue;
        if (e.kind == host::IniEdit::Kind::ClearSection)
            after.clear();
        else if (e.kind == host::IniEdit::Kind::RemoveKey)
            after.removeIf([&](const Item &i) { return sameName(i.key, e.key); });
        else
            put(after, e.key, e.value.trimmed());
    }
    // An entry the save takes out goes by its key; the others are not
    // written back, so an edit of them that lands before the file is
    // replaced stays.
    QList<host::IniEdit> out;
    QStringList removed;
    for (const Item &s : stored) {
        if (!find(after, s.key) && !removed.contains(s.key, Qt::CaseInsensitive)) {
            removed << s.key;
            out << host::IniEdit::remove(section, s.key);
        }
    }
    for (const Item &a : std::as_const(after)) {
        const Item *s = find(stored, a.key);
        if (s ? !sameEntry(section, s->value, a.value) : !noEntryMarker(section, a.value))
            out << host::IniEdit::save(section, a.key, a.value);
    }
    return out;
}

} // namespace

bool sameCalibrationText(const QString &a, const QString &b)
{
    return sameNumberOrText(a, b);
}

bool weightFits(const QString &text)
{
    // A number first: "-1" is no device code, though "-" may be a house code.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    if (!IsNumeric(t))
        return IsValidDeviceCode(t);
    try {
        const double w = CDbl(t);
        return w >= 0 && w <= 1;
    } catch (const VbError &) {
        return false;
    }
}

bool isMapSection(const QString &section)
{
    return sameName(section, QStringLiteral("Devices")) || sameName(section, QStringLiteral("Database"))
           || sameName(section, QStringLiteral("Cals"));
}

bool sameEntry(const QString &section, const QString &a, const QString &b)
{
    if (a == b)
        return true;
    const QString x = unquoted(a), y = unquoted(b);
    if (sameName(section, QStringLiteral("Devices")))
        return sameDevices(x, y);
    if (sameName(section, QStringLiteral("Database")))
        return sameDatabase(x, y);
    if (sameName(section, QStringLiteral("Cals")))
        return sameCalcAndAvg(false, x, y);
    return false;
}

QList<host::IniEdit> fewestEdits(const std::function<QString(const QString &section)> &storedSection,
                                 const QList<host::IniEdit> &edits)
{
    QList<host::IniEdit> out;
    QStringList done;
    for (const host::IniEdit &e : edits) {
        if (!isMapSection(e.section)) {
            out << e;
            continue;
        }
        if (done.contains(e.section, Qt::CaseInsensitive))
            continue;
        done << e.section.trimmed();
        out << sectionEdits(e.section.trimmed(), itemsOf(storedSection(e.section.trimmed())), edits);
    }
    return out;
}

} // namespace mapentries
