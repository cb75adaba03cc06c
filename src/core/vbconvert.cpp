/*
 * Converts between texts and numbers, rounds on decimal digits, and gives exceptions their error
 * numbers and descriptions. Whole-text conversions first run the character-by-character state
 * machine; CDbl then strips the text to plain ASCII for parseAscii, and the text forms of CSng,
 * CInt and CLng narrow what CDbl returns. Val does its own scanning, because it may stop early,
 * but ends in the same parseAscii. RoundHalfEven works through decimal digits instead of binary
 * arithmetic, while FixedText has its own integer path since it rounds halves away from zero. The
 * functions keep no state between calls; the one shared object is the constant number format.
 */
#include "core/vbconvert.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <string>

namespace {

struct ErrorText
{
    int number;
    const char *text;
};

// Searched from the top by standardDescription; a number without a row gets the generic text
// there. The array size is spelled out, so another row needs it raised too.
constexpr std::array<ErrorText, 11> kErrorTexts{{
    {VbError::InvalidCall, "Invalid procedure call or argument"},
    {VbError::Overflow, "Overflow"},
    {VbError::OutOfMemory, "Out of memory"},
    {VbError::SubscriptOutOfRange, "Subscript out of range"},
    {VbError::DivisionByZero, "Division by zero"},
    {VbError::TypeMismatch, "Type mismatch"},
    {VbError::DeviceIoError, "Device I/O error"},
    {VbError::PathFileAccess, "Path/File access error"},
    {VbError::PathNotFound, "Path not found"},
    {VbError::ObjectNotSet, "Object variable or With block variable not set"},
    {VbError::AutomationError, "Automation error"},
}};

// A finite non-zero number as the decimal digits its precision shows:
// value = sign * d1.d2d3... * 10^exponent.
struct Digits
{
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// Prints the value in scientific form and takes it apart again, so later steps see exactly
// `significant` decimal digits. With 15 digits, 72.5 prints as 7.25000000000000e+01 and becomes
// digits "725000000000000" with exponent 1.
template<typename T>
Digits toDigits(T value, int significant)
{
    std::array<char, 64> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                   std::chars_format::scientific, significant - 1);
    Digits d;
    const char *p = buf.data();
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p != '.')
            d.digits.push_back(*p);
    // from_chars rejects a leading "+", so "e+01" is read from behind the sign, while "e-05" is
    // read from the minus.
    if (p < res.ptr)
        std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, d.exponent);
    return d;
}

// Rounds the shown digits half to even, keeping `keep` digits (which may be
// 0 or negative when the whole number lies below the rounding place).
// Returns the result as text for from_chars: "<sign><integer>e<scale>".
std::string roundDigits(const Digits &d, int keep)
{
    // The first digit lies at least two places below the last kept one, so the value is under a
    // tenth of a unit and cannot round up.
    if (keep < 0)
        return "0";
    std::string kept = d.digits.substr(0, size_t(keep));
    // The caller must pass keep below the digit count, otherwise this index runs past the digits;
    // roundHalfEven returns earlier in that case.
    const char dropped = d.digits[size_t(keep)];
    const bool restNonZero = d.digits.find_first_not_of('0', size_t(keep) + 1) != std::string::npos;
    const bool lastOdd = !kept.empty() && ((kept.back() - '0') % 2 == 1);
    // 22.5 keeps "22" and drops an exact 5 after an even digit, so it stays 22; 67.5 keeps "67",
    // which is odd, and goes up. With nothing kept, as for 0.5, the neighbour is 0 and counts as
    // even.
    const bool up = dropped > '5' || (dropped == '5' && (restNonZero || lastOdd));
    if (up) {
        int i = int(kept.size()) - 1;
        // The carry runs through trailing nines: 99.5 keeps "99", turns it into "00" and then
        // gains a leading 1, giving "100". An empty `kept` takes the same way, so 0.6 becomes "1".
        while (i >= 0 && kept[size_t(i)] == '9')
            kept[size_t(i--)] = '0';
        if (i >= 0)
            ++kept[size_t(i)];
        else
            kept.insert(kept.begin(), '1');
    }
    if (kept.empty() || kept.find_first_not_of('0') == std::string::npos)
        return "0";
    // The scale puts the kept integer back in its place: 21.46 to one decimal keeps "215" with
    // exponent 1 and keep 3, giving "215e-1".
    return (d.negative ? "-" : "") + kept + 'e' + std::to_string(d.exponent - keep + 1);
}

template<typename T>
T roundHalfEven(T value, int decimals, int significant)
{
    if (decimals < 0)
        throw VbError(VbError::InvalidCall);
    if (!std::isfinite(value) || value == 0)
        return value;
    const Digits d = toDigits(value, significant);
    // Number of digits from the first significant one to the last wanted decimal. For 21.45 and
    // one decimal it is 1 + 1 + 1 = 3; for 0.004 and one decimal it is -3 + 1 + 1 = -1.
    const int keep = d.exponent + 1 + decimals;
    // All the digits the precision shows are wanted, so there is nothing to round and the value
    // keeps its exact bits.
    if (keep >= int(d.digits.size()))
        return value;
    const std::string text = roundDigits(d, keep);
    T result = 0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result == 0 ? T(0) : result;
}

// Parses the plain ASCII number text built by the converters below. A value
// beyond the range of T is an overflow; one too small for it becomes 0.
template<typename T>
T parseAscii(const std::string &text)
{
    T value = 0;
    // from_chars takes a minus but no plus, so a leading "+" is skipped here.
    const char *begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    const auto res = std::from_chars(begin, text.data() + text.size(), value);
    // from_chars reports too large and too small with the same code and leaves `value` untouched,
    // so the text itself has to decide.
    if (res.ec == std::errc::result_out_of_range) {
        // Tell underflow from overflow by the magnitude of the first
        // significant digit.
        const size_t ePos = text.find_first_of("eE");
        const std::string mantissa = text.substr(0, ePos);
        const int exp = ePos == std::string::npos ? 0 : std::stoi(text.substr(ePos + 1));
        const size_t dot = mantissa.find('.');
        const size_t intEnd = dot == std::string::npos ? mantissa.size() : dot;
        const size_t first = mantissa.find_first_of("123456789");
        if (first == std::string::npos)
            return T(0);
        // Power of ten of the first non-zero digit, before the exponent is applied: 2 for "123",
        // -3 for "0.001". Together with the exponent, a negative sum means underflow and gives 0,
        // so "1e-400" is 0 while "1e400" throws Overflow.
        const long magnitude = first < intEnd ? long(intEnd - first) - 1 : -long(first - intEnd);
        if (magnitude + exp < 0)
            return T(0);
        throw VbError(VbError::Overflow);
    }
    if (res.ec != std::errc())
        throw VbError(VbError::TypeMismatch);
    return value;
}

// States of the whole-text number test; see isNumericStep.
enum class NumState { Lead, Sign, Int, Dot, Frac, Exp, ExpSign, ExpDigits, Trail, Reject };

// States in which the text read so far is a complete number. A lone sign, a lone decimal sign or
// an unfinished exponent such as "5e" is not.
bool accepting(NumState s)
{
    return s == NumState::Int || s == NumState::Frac || s == NumState::ExpDigits || s == NumState::Trail;
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// One step of the test: blanks around, one sign, digits with group
// separators after the first digit, one decimal sign, optional exponent.
NumState isNumericStep(NumState s, QChar c, const NumberFormat &fmt)
{
    const bool digit = isDigit(c);
    const bool blank = c == u' ';
    const bool sign = c == u'+' || c == u'-';
    const bool expMark = c == u'e' || c == u'E';
    switch (s) {
    case NumState::Lead:
        return blank ? s : sign ? NumState::Sign : digit ? NumState::Int : c == fmt.decimal ? NumState::Dot : NumState::Reject;
    case NumState::Sign:
        return digit ? NumState::Int : c == fmt.decimal ? NumState::Dot : NumState::Reject;
    case NumState::Int:
        // Group separators are not checked for position, so "1,2,34" passes as well as "1,234". A
        // decimal sign after a digit leads straight to Frac, which is accepting, so "5." is a
        // number; a leading one goes to Dot, which still demands a digit.
        return (digit || c == fmt.group) ? s : c == fmt.decimal ? NumState::Frac : expMark ? NumState::Exp
               : blank ? NumState::Trail : NumState::Reject;
    case NumState::Dot:
        return digit ? NumState::Frac : NumState::Reject;
    case NumState::Frac:
        return digit ? s : expMark ? NumState::Exp : blank ? NumState::Trail : NumState::Reject;
    case NumState::Exp:
        return sign ? NumState::ExpSign : digit ? NumState::ExpDigits : NumState::Reject;
    case NumState::ExpSign:
        return digit ? NumState::ExpDigits : NumState::Reject;
    case NumState::ExpDigits:
        return digit ? s : blank ? NumState::Trail : NumState::Reject;
    case NumState::Trail:
        return blank ? s : NumState::Reject;
    case NumState::Reject:
        break;
    }
    return NumState::Reject;
}

template<typename T>
QString shortestText(T value, int significant)
{
    // Also catches negative zero, which to_chars would write as "-0".
    if (value == 0)
        return QStringLiteral("0");
    std::array<char, 64> buf{};
    // The general format with a precision drops trailing zeros and turns scientific when the
    // exponent is below -4 or reaches `significant`. For a double, 0.0001 therefore stays plain
    // while 0.00001 gives "1E-05" and 1e15 gives "1E+15".
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                   std::chars_format::general, significant);
    QString text = QString::fromLatin1(buf.data(), res.ptr - buf.data());
    text.replace(u'e', u'E');
    return text;
}

} // namespace

// The returned reference stays valid for the whole run, which matters because it is the default
// argument of the conversions.
const NumberFormat &systemNumberFormat()
{
    static const NumberFormat us;
    return us;
}

// An empty description is replaced by the standard text for the number. The lookup is static and
// uses the parameter, since the base class is built before m_number is set.
VbError::VbError(int number, const QString &description)
    : PlatformError(description.isEmpty() ? standardDescription(number) : description), m_number(number)
{
}

QString VbError::standardDescription(int number)
{
    for (const auto &e : kErrorTexts)
        if (e.number == number)
            return QString::fromLatin1(e.text);
    return QStringLiteral("Application-defined or object-defined error");
}

int ErrorNumber(const std::exception &e)
{
    // The dynamic type decides, so handlers must pass the caught exception by reference; a sliced
    // copy would lose its number and count as an automation error.
    if (const auto *vb = dynamic_cast<const VbError *>(&e))
        return vb->number();
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return VbError::OutOfMemory;
    return VbError::AutomationError;
}

QString ErrorDescription(const std::exception &e)
{
    if (const auto *p = dynamic_cast<const platform::PlatformError *>(&e))
        return p->description();
    return QString::fromLocal8Bit(e.what());
}

double RoundHalfEven(double value, int decimals) { return roundHalfEven(value, decimals, 15); }
float RoundHalfEven(float value, int decimals) { return roundHalfEven(value, decimals, 7); }

qsizetype NumericPrefixLength(const QString &text, const NumberFormat &fmt)
{
    NumState s = NumState::Lead;
    qsizetype longest = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        s = isNumericStep(s, text[i], fmt);
        if (s == NumState::Reject)
            break;
        // Remembers the last complete number, so a broken continuation falls back to it: "72.5°F"
        // gives 4, and "5e+x" gives 1 because the exponent never gets a digit.
        if (accepting(s))
            longest = i + 1;
    }
    return longest;
}

bool IsNumeric(const QString &text, const NumberFormat &fmt)
{
    // The empty text needs its own test: its prefix length 0 equals its size and would otherwise
    // pass.
    return !text.isEmpty() && NumericPrefixLength(text, fmt) == text.size();
}

double CDbl(const QString &text, const NumberFormat &fmt)
{
    if (!IsNumeric(text, fmt))
        throw VbError(VbError::TypeMismatch);
    // After the numeric test the text holds only digits, signs, an exponent mark, blanks and the
    // format's two separators. Dropping blanks and groups turns " 1,234.5 " into "1234.5", and the
    // narrowing to char loses nothing.
    std::string ascii;
    ascii.reserve(size_t(text.size()));
    for (const QChar c : text) {
        if (c == fmt.decimal)
            ascii.push_back('.');
        else if (c != fmt.group && c != u' ')
            ascii.push_back(char(c.unicode()));
    }
    return parseAscii<double>(ascii);
}

float CSng(double value)
{
    // Checked before the cast because a double beyond the float range has no defined conversion.
    // Infinity and NaN pass through unchanged.
    if (std::isfinite(value) && std::fabs(value) > double(std::numeric_limits<float>::max()))
        throw VbError(VbError::Overflow);
    return float(value);
}

float CSng(const QString &text, const NumberFormat &fmt) { return CSng(CDbl(text, fmt)); }

qint16 CInt(double value)
{
    const double r = RoundHalfEven(value, 0);
    // The range is tested after rounding: 32767.4 fits, but 32767.5 rounds to 32768 and overflows,
    // while -32768.5 rounds to the even -32768 and fits. Written as a negated test so that NaN,
    // which fails each comparison, also throws.
    if (!(r >= -32768.0 && r <= 32767.0))
        throw VbError(VbError::Overflow);
    return qint16(r);
}

qint16 CInt(const QString &text, const NumberFormat &fmt) { return CInt(CDbl(text, fmt)); }

qint32 CLng(double value)
{
    // Whole numbers (stored readings nearly always are) need no rounding.
    if (value >= -2147483648.0 && value <= 2147483647.0 && value == double(qint32(value)))
        return qint32(value);
    const double r = RoundHalfEven(value, 0);
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        throw VbError(VbError::Overflow);
    return qint32(r);
}

qint32 CLng(const QString &text, const NumberFormat &fmt) { return CLng(CDbl(text, fmt)); }

bool CBool(const QString &text, const NumberFormat &fmt)
{
    // Trimming serves the two words only. The number is read from the original text, where CDbl
    // accepts plain blanks around it; an empty text throws TypeMismatch.
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return CDbl(text, fmt) != 0;
}

double Val(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Reading past the end yields a null character, which matches no digit, sign or mark, so the
    // scans below stop without bounds checks of their own.
    auto at = [&](qsizetype k) { return k < n ? text[k] : QChar(); };
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r'))
        ++i;
    std::string ascii;
    if (at(i) == u'-' || at(i) == u'+')
        ascii.push_back(char(text[i++].unicode()));
    bool anyDigit = false;
    for (; isDigit(at(i)); ++i, anyDigit = true)
        ascii.push_back(char(text[i].unicode()));
    if (at(i) == u'.') {
        ascii.push_back('.');
        for (++i; isDigit(at(i)); ++i, anyDigit = true)
            ascii.push_back(char(text[i].unicode()));
    }
    if (!anyDigit)
        return 0;
    const QChar e = at(i).toLower();
    // "d" is accepted as an exponent mark as well and rewritten to "e", so "1.5D3" gives 1500.
    if (e == u'e' || e == u'd') {
        qsizetype j = i + 1;
        std::string exp = "e";
        if (at(j) == u'-' || at(j) == u'+')
            exp.push_back(char(text[j++].unicode()));
        // The exponent is collected apart and added only once a digit follows its mark, so
        // "12east" reads as 12.
        if (isDigit(at(j))) {
            for (; isDigit(at(j)); ++j)
                exp.push_back(char(text[j].unicode()));
            ascii += exp;
        }
    }
    return parseAscii<double>(ascii);
}

QString NumberText(double value) { return shortestText(value, 15); }
QString NumberText(float value) { return shortestText(value, 7); }
QString NumberText(int value) { return QString::number(value); }

QString FixedText(float value, int decimals)
{
    decimals = std::clamp(decimals, 0, 7);
    if (!std::isfinite(value))
        return QString::number(double(value), 'f', decimals);
    // d.dddddde±x: seven significant digits of the single.
    const QString e = QString::number(double(value), 'e', 6);
    const bool negative = e.startsWith(QLatin1Char('-'));
    const QString body = negative ? e.mid(1) : e;
    const qsizetype at = body.indexOf(QLatin1Char('e'));
    // The seven shown digits as one integer. For 7.95 and one decimal this is 7950000 and shift is
    // 0 - 6 + 1 = -5, so (7950000 + 50000) / 100000 gives 80, shown as "8.0".
    const qint64 digits = QString(body.left(at)).remove(QLatin1Char('.')).toLongLong();
    const int shift = body.mid(at + 1).toInt() - 6 + decimals; // digits * 10^shift, in units of the last decimal
    QString text;
    if (shift >= 0) {
        // The last shown digit lies at or above the last wanted decimal, so zeros are appended and
        // no rounding is needed.
        text = QString::number(digits) + QString(shift, QLatin1Char('0'));
    } else if (shift >= -18) {
        // Powers up to 10^18 fit a qint64. Below that shift, a number of seven digits is far under
        // half a unit, so the other branch can answer 0 directly.
        qint64 divisor = 1;
        for (int i = 0; i < -shift; ++i)
            divisor *= 10;
        text = QString::number((digits + divisor / 2) / divisor);
    } else {
        text = QStringLiteral("0");
    }
    // Pads so that at least one digit stands before the point: 0.05 with one decimal gives "1",
    // then "01", then "0.1".
    text = text.rightJustified(decimals + 1, QLatin1Char('0'));
    if (decimals > 0)
        text.insert(text.size() - decimals, QLatin1Char('.'));
    return negative ? QLatin1Char('-') + text : text;
}

QString NumberText(qint64 value) { return QString::number(value); }
QString BoolText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

QString GeneralDate(const QDateTime &when)
{
    if (!when.isValid())
        return QString();
    const QTime t = when.time();
    // Milliseconds are ignored, so a time within the first second of the day also shows the date
    // only.
    const bool midnight = t.hour() == 0 && t.minute() == 0 && t.second() == 0;
    return QLocale::c().toString(when, midnight ? QStringLiteral("M/d/yyyy")
                                                : QStringLiteral("M/d/yyyy h:mm:ss AP"));
}
