/*
 * Checks the form of a device code and, separately, tells which of the plug-in's own devices holds
 * it; the second check does not rely on the first.
 */
#include "core/devicecode.h"

#include "core/constanttables.h"

bool IsHouseCodeCharacter(QChar c)
{
    // A QChar is one UTF-16 unit, so a surrogate is only half a character.
    if (c.isDigit() || c.isSpace() || c.category() == QChar::Other_Control || c.isSurrogate() || c.isNull())
        return false;
    switch (c.unicode()) {
    case u'"':
    case u',':
    case u'=':
    case u';':
        return false;
    default:
        return true;
    }
}

bool IsValidDeviceCode(const QString &code)
{
    if (code.size() < 2 || code.size() > 4 || !IsHouseCodeCharacter(code.at(0)))
        return false;
    for (qsizetype i = 1; i < code.size(); ++i) {
        const char16_t u = code.at(i).unicode();
        // Only ASCII digits pass here; QChar::isDigit would admit those of other scripts.
        if (u < u'0' || u > u'9')
            return false;
    }
    return true;
}

QString OwnDeviceCodeUse(const QString &code, const QString &baseCode, const QString &baseCode2)
{
    const QString c = code.trimmed();
    if (c.size() < 2)
        return QString();
    bool number = false;
    // Compared as a number, so "A064" counts as unit 64 too.
    const int unit = c.mid(1).toInt(&number);
    if (!number)
        return QString();
    const QString house = c.left(1);
    // An empty base code matches nothing, and "a64" meets base "A".
    const auto is = [&](const QString &base) { return !base.isEmpty() && house.compare(base, Qt::CaseInsensitive) == 0; };
    const int first = tables::FirstStatusUnit;
    // With 60 as first unit, 62 takes name 2.
    if (is(baseCode) && unit >= first && unit < first + int(tables::StatusDeviceName.size()))
        return QStringLiteral("kept by the plug-in for its status device \"%1\"")
            .arg(QLatin1String(tables::StatusDeviceName[size_t(unit - first)]));
    if ((is(baseCode) || is(baseCode2)) && unit == 64)
        return QStringLiteral("kept by the plug-in for its version device");
    return QString();
}
