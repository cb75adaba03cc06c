/*
 * Converts between stored INI texts and what the controls show: check values, quoted texts,
 * six-digit colours and two composed lines; every function works on its arguments alone.
 */
#include "ui/setup/setupvalues.h"

bool IniToCheckValue(const QString &text)
{
    const QString rest = StripQuotes(text);
    return rest.toLower() == QLatin1String("true") || rest == QLatin1String("1");
}

QString CheckValueToIni(bool checked)
{
    return checked ? QStringLiteral("1") : QStringLiteral("0");
}

QString StripQuotes(const QString &text)
{
    QString t = text;
    return t.remove(QLatin1Char('"'));
}

QString Quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

int HexDigitValue(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    const QChar u = c.toUpper();
    if (u >= QLatin1Char('A') && u <= QLatin1Char('F'))
        return u.unicode() - 'A' + 10;
    return 0;
}

int HexPairValue(const QString &pair)
{
    if (pair.isEmpty())
        return 0;
    // A single character counts as both digits, so "A" gives 16 * 10 + 10 = 170.
    return 16 * HexDigitValue(pair.front()) + HexDigitValue(pair.back());
}

int HexColorValue(const QString &text)
{
    if (text.size() != 6)
        return 0;
    // "FF8000" gives 255 * 65536 + 128 * 256 + 0 = 16744448.
    return HexPairValue(text.mid(0, 2)) * 65536 + HexPairValue(text.mid(2, 2)) * 256 + HexPairValue(text.mid(4, 2));
}

QString ColorText(int colorNumber)
{
    // The mask keeps the low 24 bits, so the text stays at six digits; 255 gives "0000FF" and -1
    // gives "FFFFFF".
    return QStringLiteral("%1").arg(colorNumber & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

QString HouseCodeCaption(const QString &baseCode, const QString &baseCode2)
{
    if (baseCode.isEmpty())
        return QStringLiteral("Plugin House Code is Unassigned");
    return QStringLiteral("Plugin House Codes are ") + baseCode + QStringLiteral(" and ") + baseCode2;
}

QString GroupDefaultText(const QString &aggregate, const QString &graph, const QStringList &rowCodes)
{
    QString v = Quoted(aggregate) + QLatin1Char(',') + Quoted(graph);
    // Empty codes are skipped without a gap: B1, empty and B2 after A and G give
    // "A","G","B1"-1,"B2"-1.
    for (const QString &code : rowCodes) {
        if (!code.isEmpty())
            v += QLatin1Char(',') + Quoted(code) + QStringLiteral("-1");
    }
    return v;
}
