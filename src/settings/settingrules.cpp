#include "settings/settingrules.h"

#include <QColor>
#include <QRegularExpression>

namespace settingrules {

namespace {

bool matches(const QString &text, const char *pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern))).match(text).hasMatch();
}

} // namespace

bool isColourText(const QString &text)
{
    if (matches(text, "#([0-9A-Fa-f]{3}|[0-9A-Fa-f]{6})"))
        return true;
    return matches(text, "[A-Za-z]+") && QColor::isValidColorName(text);
}

bool isWholeAtLeastOne(const QString &text)
{
    return matches(text, "\\d{1,6}") && text.toInt() >= 1;
}

} // namespace settingrules
