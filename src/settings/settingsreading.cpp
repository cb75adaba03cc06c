/*
 * Works out what a stored or typed settings text runs as, what the screens show for it, and which
 * text a save writes. ruleNumber applies a row's number rule, asHeld fits the result to the
 * member's type, and runningValue gives the outcome as text, or nullopt for a refused text or a
 * number that does not fit. shownText and sameValue build on runningValue, and keepingStoredTexts
 * uses both to keep a stored text whose value the user left alone.
 */
#include "settings/settingsreading.h"

#include "core/textutil.h"
#include "core/vbconvert.h"
#include "platform/host/api/hostapi.h"
#include "settings/settingstext.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <variant>

namespace settingskeys {

using settingstext::removeQuotes;

namespace {

// FromHex without its log line: an overflow reads as 0, as there.
qint32 hexValue(const QString &text)
{
    qint64 v = 0;
    for (const QChar c : text) {
        const int d = c.isDigit() ? c.digitValue()
                      : (c.toLower() >= u'a' && c.toLower() <= u'f') ? c.toLower().unicode() - 'a' + 10
                                                                      : 0;
        v = v * 16 + d;
        // Checked after each digit, so the next multiplication cannot overflow qint64. A character
        // that is no hexadecimal digit counts as 0 but still takes a place: "12G" gives 0x120,
        // which is 288.
        if (v > std::numeric_limits<qint32>::max())
            return 0;
    }
    return qint32(v);
}

bool is32Bit(const KeyRow &row)
{
    return std::holds_alternative<qint32 SettingsVars::*>(row.target);
}

// The number as the variable holds it, as text: a single keeps 7 digits.
QString heldText(const KeyRow &row, double held)
{
    return isWholeRow(row) ? NumberText(held) : NumberText(float(held));
}

std::optional<QString> numberValue(const KeyRow &row, const QString &raw)
{
    try {
        const std::optional<double> n = ruleNumber(row, raw);
        if (!n)
            return std::nullopt;
        // Converted before the range check, so the limits apply to the number as held: 0.4 in a
        // whole row becomes 0 and then falls outside a range that starts at 1.
        double v = asHeld(row, *n);
        if (outside(row.range, v))
            v = row.range.replacement;
        return heldText(row, v);
    } catch (const VbError &) {
        return std::nullopt; // beyond the variable's range: the conversion fails
    }
}

} // namespace

// NumericTextOr and HexColorText are left out because they yield text and ruleNumber has no case
// for them. A rule added to ruleNumber belongs here too, or runningValue passes its text on
// unconverted.
bool isNumberRule(const KeyRow &row)
{
    switch (row.rule) {
    case Rule::NumberOr:
    case Rule::LeadingNumber:
    case Rule::LeadingNumberRaw:
    case Rule::StrictNumber:
    case Rule::SingleOr:
    case Rule::FloorOr:
    case Rule::PercentOr:
    case Rule::WeightOr:
    case Rule::IntervalText:
        return true;
    default:
        return false;
    }
}

bool isWholeRow(const KeyRow &row)
{
    return row.whole || std::holds_alternative<qint16 SettingsVars::*>(row.target) || is32Bit(row);
}

double asHeld(const KeyRow &row, double value)
{
    // Tested first because isWholeRow holds for these rows too, and the 16-bit range of CInt
    // cannot take a value such as 40000.
    if (is32Bit(row))
        return CLng(value);
    if (isWholeRow(row))
        return CInt(value);
    return CSng(value);
}

std::optional<double> ruleNumber(const KeyRow &row, const QString &raw)
{
    const QString t = removeQuotes(raw);
    const bool numeric = IsNumeric(t);
    switch (row.rule) {
    case Rule::NumberOr:
    case Rule::SingleOr: return numeric ? CDbl(t) : row.fallback;
    case Rule::LeadingNumber: return Val(t);
    case Rule::LeadingNumberRaw: return Val(raw);
    case Rule::StrictNumber: return numeric ? std::optional(CDbl(t)) : std::nullopt;
    case Rule::FloorOr: return numeric ? std::floor(CDbl(t)) : row.fallback;
    // Only the typed number is divided, in single precision: "50" gives 0.5, while the fallback is
    // used as it stands in the row.
    case Rule::PercentOr: return numeric ? double(CSng(t) / 100.0f) : row.fallback;
    case Rule::WeightOr: {
        const double v = numeric ? double(CSng(t)) : row.fallback;
        return v == 0 ? row.fallback : v;
    }
    case Rule::IntervalText: return t.size() > 4 ? row.fallback : Val(t);
    default: return std::nullopt;
    }
}

bool runnable(const KeyRow &row, const QString &raw)
{
    if (row.secret)
        return true;
    if (!safeAtLoad(row, removeQuotes(raw)))
        return false;
    // A number beyond what the variable holds is no refusal: its conversion
    // fails in the load, which keeps the variable's value.
    return row.rule != Rule::StrictNumber || IsNumeric(removeQuotes(raw));
}

std::optional<QString> runningValue(const KeyRow &row, const QString &raw)
{
    if (row.secret)
        return raw;
    const QString t = removeQuotes(raw);
    if (!runnable(row, raw))
        return std::nullopt;
    if (isNumberRule(row))
        return numberValue(row, raw);
    switch (row.rule) {
    case Rule::RawText: return raw;
    case Rule::TextUpper: return t.toUpper();
    case Rule::TextNoBlanks: return QString(t).remove(QLatin1Char(' '));
    case Rule::TextDotIfEmpty: return t.isEmpty() ? QStringLiteral(".") : t;
    case Rule::NumericTextOr: return IsNumeric(t) ? t : QString::fromLatin1(row.def);
    case Rule::Boolean: return BoolText(IniBoolean(raw));
    case Rule::BooleanNegated: return BoolText(!IniBoolean(raw));
    case Rule::RawIsOne: return BoolText(raw == QLatin1String("1"));
    case Rule::HexColorText: return QString::number(hexValue(t));
    default: return t; // Text, List
    }
}

bool sameValue(const KeyRow &row, const QString &a, const QString &b)
{
    const std::optional<QString> va = runningValue(row, a);
    // Two empty optionals compare equal, so without the first test two refused texts would count
    // as the same value.
    return va && va == runningValue(row, b);
}

QString shownText(const KeyRow &row, const QString &raw)
{
    const std::optional<QString> runs = runningValue(row, raw);
    if (!runs)
        return refusedRunsAs(row);
    const QString t = removeQuotes(raw).trimmed();
    if (isNumberRule(row)) {
        // The text as it stands when it says the number that runs ("1e-3",
        // ".01"); else that number ("8" for 7.5 in a whole number).
        if (!IsNumeric(t))
            return *runs;
        try {
            // Percent texts are divided here as in ruleNumber, or "50" would never match the 0.5
            // that runs. A whole row compares the unrounded number, so 7.5 differs from the 8 that
            // runs and 8 is shown.
            const double says = row.rule == Rule::PercentOr ? double(CSng(t) / 100.0f) : CDbl(t);
            return heldText(row, isWholeRow(row) ? says : double(CSng(says))) == *runs ? raw : *runs;
        } catch (const VbError &) {
            return *runs;
        }
    }
    if (row.rule == Rule::HexColorText) {
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
        // A text with other characters is shown as the colour it runs as, padded to six digits:
        // "12G" runs as 288 and shows as 000120.
        return hex.match(t).hasMatch() ? raw : QString::number(runs->toLongLong(), 16).toUpper().rightJustified(6, u'0');
    }
    if (row.rule == Rule::NumericTextOr && !IsNumeric(t))
        return *runs;
    // Text and flag rows show what is stored, not the converted value; runningValue served only to
    // catch a refused text.
    return raw;
}

namespace {

const QString &missingMark()
{
    static const QString mark(QChar(0)); // no stored value holds it
    return mark;
}

} // namespace

QList<host::IniEdit> keepingStoredTexts(host::HsApplication &hs, const QString &file, QList<host::IniEdit> edits)
{
    for (host::IniEdit &e : edits) {
        if (e.kind != host::IniEdit::Kind::Save)
            continue;
        const KeyRow *row = find(file, e.section, e.key);
        if (!row)
            continue;
        const QString stored = hs.GetIniSetting(e.section, e.key, missingMark(), file);
        if (stored == missingMark()) {
            // A missing key runs as its default: a value that runs the same
            // leaves it missing (the edit is dropped below).
            const std::optional<QString> def = loadDefault(file, e.section, e.key);
            // The second test covers an empty default that has no running value, as under
            // StrictNumber, where sameValue is false even for two empty texts. The cleared section
            // marks the edit for removal after the loop.
            if (def && (sameValue(*row, *def, e.value) || (removeQuotes(*def).isEmpty() && removeQuotes(e.value).isEmpty())))
                e.section.clear();
            continue;
        }
        if (stored == e.value)
            continue;
        // A box left as it showed the stored text, or a tick box or option
        // left as it was: the stored text stays. What the user typed anew is
        // written as typed.
        const bool flag = row->rule == Rule::Boolean || row->rule == Rule::BooleanNegated || row->rule == Rule::RawIsOne;
        // With 7.5 stored in a whole row the box shows 8; if 8 comes back, 7.5 is kept, while a
        // typed 8.0 is written. A refused stored text fails sameValue, so the value shown in its
        // place gets saved.
        const bool unchanged = removeQuotes(e.value) == removeQuotes(shownText(*row, stored));
        if ((unchanged || flag) && sameValue(*row, stored, e.value))
            e.value = stored;
    }
    edits.removeIf([](const host::IniEdit &e) { return e.kind == host::IniEdit::Kind::Save && e.section.isEmpty(); });
    return edits;
}

void saveSetting(host::HsApplication &hs, const QString &section, const QString &key, const QString &value,
                 const QString &file)
{
    // An empty result means the key is missing and the value runs like its default, so nothing is
    // written. Otherwise the text written may be the stored one instead of the value passed in.
    const QList<host::IniEdit> kept = keepingStoredTexts(hs, file, {host::IniEdit::save(section, key, value)});
    if (!kept.isEmpty())
        hs.SaveIniSetting(section, key, kept.constFirst().value, file);
}

} // namespace settingskeys
