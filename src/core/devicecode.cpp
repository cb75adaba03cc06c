#include "core/devicecode.h"

bool IsHouseCodeCharacter(QChar c)
{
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
        if (u < u'0' || u > u'9')
            return false;
    }
    return true;
}
