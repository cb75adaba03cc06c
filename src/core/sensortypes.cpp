/*
 * Looks up sensor type facts in the constant Table and answers unknown numbers or letters with a
 * fallback instead of an error.
 */
#include "core/sensortypes.h"

namespace sensortypes {

QString TypeLetter(int type)
{
    if (!isValidType(type) || Table[size_t(type)].letter == '\0')
        return QString();
    return QString(QLatin1Char(Table[size_t(type)].letter));
}

int TypeOfKey(const QString &key)
{
    // A key of 16 characters or fewer gives an empty letter, which skips the loop and ends at 0.
    const QString letter = key.trimmed().mid(16, 1);
    for (int t = 1; !letter.isEmpty() && t < Count; ++t) {
        if (TypeLetter(t).compare(letter, Qt::CaseInsensitive) == 0)
            return t;
    }
    return 0;
}

int TypeDecimals(int type)
{
    if (!isValidType(type))
        return 0;
    const int d = Table[size_t(type)].decimals;
    // Type 31 holds -1 and so gives 2; type 1 holds a real 0 and keeps it.
    return d < 0 ? 2 : d;
}

std::array<QString, Count> initialTypeNames()
{
    std::array<QString, Count> names;
    for (int t = 0; t < Count; ++t)
        names[size_t(t)] = QString::fromLatin1(Table[size_t(t)].name);
    return names;
}

} // namespace sensortypes
