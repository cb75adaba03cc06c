#include "settings/settingstext.h"

#include <cmath>
#include <limits>

namespace settingstext {

namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Length of the number that starts at `from` (sign, digits, decimal point,
// exponent); 0 when no digit of a mantissa is found there.
qsizetype numberLength(const QString &t, qsizetype from)
{
    qsizetype i = from;
    const qsizetype n = t.size();
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(t[i])) {
        ++i;
        ++digits;
    }
    if (i < n && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && isDigit(t[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < n && (t[j] == QLatin1Char('+') || t[j] == QLatin1Char('-')))
            ++j;
        if (j < n && isDigit(t[j])) {
            while (j < n && isDigit(t[j]))
                ++j;
            i = j;
        }
    }
    return i - from;
}

double parseNumber(const QString &t, qsizetype from, qsizetype len)
{
    bool ok = false;
    const double v = QStringView(t).mid(from, len).toDouble(&ok);
    if (!ok && !std::isinf(v))
        throw ConversionError("not a number");
    return v;
}

} // namespace

QString removeQuotes(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char('"'));
    return t;
}

bool IniBoolean(const QString &text)
{
    const QString t = removeQuotes(text);
    return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1");
}

bool isNumeric(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    if (b == e)
        return false;
    return numberLength(text, b) == e - b;
}

double numericValue(const QString &text)
{
    if (!isNumeric(text))
        throw ConversionError("type mismatch: the text is not a number");
    const QString t = text.trimmed();
    const double v = parseNumber(t, 0, t.size());
    if (!std::isfinite(v))
        throw ConversionError("overflow");
    return v;
}

double leadingNumber(const QString &text)
{
    qsizetype b = 0;
    while (b < text.size() && isBlank(text[b]))
        ++b;
    const qsizetype len = numberLength(text, b);
    if (len == 0)
        return 0;
    return parseNumber(text, b, len);
}

double roundHalfEven(double value)
{
    const double floorV = std::floor(value);
    const double diff = value - floorV;
    if (diff > 0.5)
        return floorV + 1;
    if (diff < 0.5)
        return floorV;
    return std::fmod(floorV, 2.0) == 0 ? floorV : floorV + 1;
}

qint16 toInt16(double value)
{
    const double r = roundHalfEven(value);
    if (!(r >= std::numeric_limits<qint16>::min() && r <= std::numeric_limits<qint16>::max()))
        throw ConversionError("overflow");
    return qint16(r);
}

qint32 toInt32(double value)
{
    const double r = roundHalfEven(value);
    if (!(r >= std::numeric_limits<qint32>::min() && r <= std::numeric_limits<qint32>::max()))
        throw ConversionError("overflow");
    return qint32(r);
}

float toSingle(double value)
{
    if (!(std::fabs(value) <= double(std::numeric_limits<float>::max())))
        throw ConversionError("overflow");
    return float(value);
}

float ParseSingle(const QString &text, float fallback)
{
    const QString t = removeQuotes(text);
    if (!isNumeric(t))
        return fallback;
    return toSingle(numericValue(t));
}

std::optional<qint32> fromHex(const QString &text)
{
    qint64 v = 0;
    for (const QChar c : text) {
        int digit = 0;
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else if (u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        v = v * 16 + digit;
        if (v > std::numeric_limits<qint32>::max())
            return std::nullopt;
    }
    return qint32(v);
}

QString numberText(double value)
{
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

QString numberText(float value)
{
    if (value == std::trunc(value) && std::fabs(value) < 1e7f)
        return QString::number(qint64(value));
    return QString::number(double(value), 'g', 7);
}

} // namespace settingstext
